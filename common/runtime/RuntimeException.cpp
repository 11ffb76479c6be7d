#include "common/runtime/KirvaRunTime.h"

#include "common/runtime/ResourceStrings.h"
#include "platform/core/TextConv.h"

namespace {

// The part of the path behind its last folder separator (either kind).
std::string SourceFileName(const char* sourcePath)
{
    std::string path(sourcePath ? sourcePath : "");
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

CKirvaRunTime::CRuntimeException::CRuntimeException(const CStdStr& message, const char* sourcePath, int line, DWORD code)
    : m_message(message.Left(4095)), m_code(code)
{
    m_place = CStdStr(kirva::fmt::Wide(L"Exception in file %S at line: %d", SourceFileName(sourcePath), line)).Left(127);
    m_narrow = kirva::WideToAnsi(m_message);
    if (m_narrow.size() > 4095) {
        std::size_t cut = 4095;
        while (cut > 0 && (static_cast<unsigned char>(m_narrow[cut]) & 0xC0) == 0x80)
            --cut;  // never split a character
        m_narrow.resize(cut);
    }
}

CKirvaRunTime::CRuntimeException::CRuntimeException(unsigned resourceId, const char* sourcePath, int line, DWORD code)
    : CRuntimeException(ResourceTString(resourceId).str(), sourcePath, line, code)
{
}

void CKirvaRunTime::CRuntimeException::Report() const { CKirvaRunTime::Error(L"%s\n%s", m_place, m_message); }

void ThrowRuntimeError(const CStdStr& message, const char* sourcePath, int line, DWORD code)
{
    CKirvaRunTime::WriteText(kirva::log::ERROR, kirva::log::CAT_ALL, message);
    throw CKirvaRunTime::CRuntimeException(message, sourcePath, line, code);
}

void VerifyFailed(const char* sourcePath, int line)
{
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%S\nLine %d", SourceFileName(sourcePath), line);
}
