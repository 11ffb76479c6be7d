// A record's content buffer: the fetched bytes and, made on first request,
// their UTF-16 and ANSI text forms.
#include "common/webio/Charsets.h"
#include "common/webio/MimeTypes.h"
#include "platform/codepage/TextUnicode.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <cstring>

namespace {

constexpr DWORD kRawCapacity = 1024;

std::unique_ptr<CDynBinBuffer> BufferOf(std::string_view bytes, std::size_t zeroBytes)
{
    auto buffer = std::make_unique<CDynBinBuffer>(static_cast<DWORD>(bytes.size() + zeroBytes));
    buffer->append(bytes.data(), static_cast<DWORD>(bytes.size()));
    const char zeros[2] = {0, 0};
    buffer->append(zeros, static_cast<DWORD>(zeroBytes));
    return buffer;
}

// The page's declared charset when the table knows it, else the ANSI page.
std::wstring DecodeNarrow(CDynBinBuffer& raw, LONG kind)
{
    const char* bytes = reinterpret_cast<const char*>(raw.data());
    if (kind == kkhtml) {
        CStdStr charset;
        DetectHtmlCharset(charset, bytes);
        int codePage = 0;
        int familyCodePage = 0;
        if (!charset.empty() && CharsetTable::getInstance().lookup(charset, &codePage, &familyCodePage)) {
            CStdStr text;
            // A failed conversion leaves the text empty.
            raw.dupStrFromCharsetToWString(text, static_cast<UINT>(codePage), static_cast<UINT>(familyCodePage));
            return text;
        }
    }
    return kirva::AnsiToWide(std::string_view(bytes, ::strnlen(bytes, raw.size())));
}

}  // namespace

CDataCaddy::CaddyBufferImpl::CaddyBufferImpl(const CaddyBufferImpl& other)
    : m_pOwner(other.m_pOwner), m_nKind(other.m_nKind), m_index(other.m_index)
{
    m_forms.reserve(other.m_forms.size());
    for (const auto& form : other.m_forms)
        m_forms.push_back(std::make_unique<CDynBinBuffer>(*form));
}

CDataCaddy::CaddyBufferImpl& CDataCaddy::CaddyBufferImpl::operator=(const CaddyBufferImpl& other)
{
    if (this != &other)
        *this = CaddyBufferImpl(other);
    return *this;
}

CDynBinBuffer& CDataCaddy::CaddyBufferImpl::appendForm(LONG form, std::unique_ptr<CDynBinBuffer> buffer)
{
    m_index[form] = m_forms.size();
    m_forms.push_back(std::move(buffer));
    return *m_forms.back();
}

CDynBinBuffer& CDataCaddy::CaddyBufferImpl::rawForm()
{
    const auto it = m_index.find(kRawForm);
    if (it != m_index.end())
        return *m_forms[it->second];
    return appendForm(kRawForm, std::make_unique<CDynBinBuffer>(kRawCapacity));
}

DWORD CDataCaddy::CaddyBufferImpl::rawCapacity() const
{
    const auto it = m_index.find(kRawForm);
    return it == m_index.end() ? 0 : m_forms[it->second]->capacity();
}

CDynBinBuffer* CDataCaddy::CaddyBufferImpl::content(LONG form)
{
    if (const auto it = m_index.find(form); it != m_index.end())
        return m_forms[it->second].get();
    if (form != kRawForm && form != kWideForm && form != kNarrowForm)
        return nullptr;
    CDynBinBuffer& raw = rawForm();
    if (form == kRawForm)
        return &raw;
    const std::size_t rawPosition = m_index.at(kRawForm);
    int flags = kirva::codepage::IS_TEXT_UNICODE_STATISTICS;
    const bool empty = raw.size() == 0;
    const bool unicode = !empty && raw.isTextUnicode(flags);
    if (form == kWideForm) {
        if (empty || unicode) {
            m_index[kWideForm] = rawPosition;
            return &raw;
        }
        // Encoded straight into the form's buffer: a page is not copied once more.
        const std::wstring text = DecodeNarrow(raw, m_nKind);
        auto wide = std::make_unique<CDynBinBuffer>(static_cast<DWORD>(2 * text.size() + 2));
        wide->appendString(text);
        return &appendForm(kWideForm, std::move(wide));
    }
    if (empty || !unicode) {
        m_index[kNarrowForm] = rawPosition;
        return &raw;
    }
    DWORD units = 0;
    const BYTE* data = raw.data();
    while (units * 2 + 1 < raw.size() && (data[units * 2] | data[units * 2 + 1]) != 0)
        ++units;
    const std::string narrow = kirva::WideToAnsi(kirva::Utf16LEToWide(data, units * 2));
    return &appendForm(kNarrowForm, BufferOf(narrow, 1));
}

void CDataCaddy::CaddyBufferImpl::clear(const CDynBinBuffer& content)
{
    m_index.clear();
    m_forms.clear();
    appendForm(kRawForm, std::make_unique<CDynBinBuffer>(content));
}
