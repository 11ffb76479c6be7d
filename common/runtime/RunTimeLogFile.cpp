#include "common/runtime/RunTimeLogFile.h"

#include "platform/core/TextConv.h"
#include "platform/kernel/Clock.h"

#include <cstdio>
#include <filesystem>

CStdStr CutExtension(const CStdStr& path)
{
    const auto slash = path.find_last_of(L"/\\");
    const auto dot = path.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return path;
    return path.Left(static_cast<int>(dot));
}

void CRunTimeLogFile::SetConfiguredName(const CStdStr& name)
{
    if (name == m_configured)
        return;
    m_configured = name;
    m_counter = -1;
    m_current.clear();
}

bool CRunTimeLogFile::Write(const std::string& record)
{
    if (m_counter < 0) {
        const auto now = kirva::kernel::ToLocalTime(kirva::kernel::ProcessClock().EpochMs());
        m_current = kirva::fmt::Wide(L"%s_%04d-%02d-%02d_%02d.%02d.%02d.%03d.log", CutExtension(m_configured), now.year,
                                     now.month, now.day, now.hour, now.minute, now.second, now.millisecond);
        m_base = CutExtension(m_current);
        m_counter = 0;
    }
    std::string path = kirva::WideToUtf8(m_current);
    std::FILE* file = std::fopen(path.c_str(), "a");
    std::error_code ec;
    if (file && std::filesystem::file_size(path, ec) > kRollOverSize && !ec) {
        std::fclose(file);
        ++m_counter;
        m_current = kirva::fmt::Wide(L"%s_%d.log", m_base, m_counter);
        path = kirva::WideToUtf8(m_current);
        file = std::fopen(path.c_str(), "a");
    }
    if (!file)
        return false;
    const bool ok = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    return std::fclose(file) == 0 && ok;
}
