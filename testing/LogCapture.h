// Test helpers: environment variables and a fresh KIRVA_HOME for a test, and
// the records the run-time log writes while a capture is alive (every record
// passes the filter then).
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "testing/NamedObjects.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kirva::testing {

// "<TMPDIR or /tmp>/<prefix>-XXXXXX", for mkdtemp.
inline std::string TemporaryFolderTemplate(const char* prefix)
{
    std::error_code ec;
    const auto folder = std::filesystem::temp_directory_path(ec);
    return (ec ? std::string("/tmp") : folder.string()) + "/" + prefix + "-XXXXXX";
}

// Sets or removes environment variables for the object's lifetime; each comes
// back as it was, set or not, afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const char* name, const char* value) { set(name, value); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // A null value removes the variable.
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        ::tzset();  // the C library caches the zone; a changed TZ must reach the next localtime_r
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        ::tzset();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A new empty folder (under TMPDIR) for the object's lifetime.
class ScratchFolder
{
public:
    explicit ScratchFolder(const char* prefix = "kirva-test")
    {
        std::string templ = TemporaryFolderTemplate(prefix);
        m_path = ::mkdtemp(templ.data());
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Points KIRVA_HOME at a new empty folder (under TMPDIR) for the object's
// lifetime; its named objects go with it.
class TempHome
{
public:
    TempHome() { m_environment.set("KIRVA_HOME", m_folder.path().c_str()); }
    ~TempHome() { RemoveNamedObjectsOfHome(); }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    const std::string& path() const { return m_folder.path(); }

private:
    ScratchFolder m_folder;
    ScopedEnvironment m_environment;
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
