// Test helpers: a fresh KIRVA_HOME per test, and the records the run-time log
// writes while a capture is alive (every record passes the filter then).
#pragma once

#include "common/runtime/KirvaRunTime.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace kirva::testing {

// "<TMPDIR or /tmp>/<prefix>-XXXXXX", for mkdtemp.
inline std::string TemporaryFolderTemplate(const char* prefix)
{
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec);
    return (ec ? std::string("/tmp") : folder.string()) + "/" + prefix + "-XXXXXX";
}

// Points KIRVA_HOME at a new empty folder (under TMPDIR) for the object's lifetime.
class TempHome
{
public:
    TempHome()
    {
        std::string templ = TemporaryFolderTemplate("kirva-test");
        m_path = ::mkdtemp(templ.data());
        const char* old = std::getenv("KIRVA_HOME");
        if (old)
            m_old = old;
        ::setenv("KIRVA_HOME", m_path.c_str(), 1);
    }
    ~TempHome()
    {
        if (m_old.empty())
            ::unsetenv("KIRVA_HOME");
        else
            ::setenv("KIRVA_HOME", m_old.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_old;
};

struct LogRecord
{
    int level;
    DWORD category;
    CStdStr text;
};

class LogCapture
{
public:
    LogCapture() { CKirvaRunTime::SetTestSink(&LogCapture::Sink, this); }
    ~LogCapture() { CKirvaRunTime::SetTestSink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const
    {
        std::lock_guard lock(m_lock);
        return m_records;
    }
    // True when a record of that level holds the text.
    bool contains(int level, const std::wstring& text) const
    {
        std::lock_guard lock(m_lock);
        for (const auto& r : m_records)
            if (r.level == level && r.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }
    bool containsError(const std::wstring& text) const { return contains(kirva::log::ERROR, text); }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_records.clear();
    }

private:
    static void Sink(void* self, int level, DWORD category, const CStdStr& text)
    {
        auto* me = static_cast<LogCapture*>(self);
        std::lock_guard lock(me->m_lock);
        me->m_records.push_back({level, category, text});
    }
    mutable std::mutex m_lock;
    std::vector<LogRecord> m_records;
};

}  // namespace kirva::testing
