// What the interpreter's tests share: a step table whose steps pass, fail or
// crash the browser on cue, the rows of ScriptDetails and a check that a
// result log is well-formed XML.
#pragma once

#include "common/db/AdoDatabase.h"
#include "dralcet/browser/MemoryBrowser.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackWorker.h"
#include "platform/core/TextConv.h"

#include <libxml/parser.h>

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace interpreter_test {

// Browsers over in-memory pages in place of Chromium: how many were started,
// whether the last was to be visible, how many are still open; `fail` makes
// every start fail as a missing browser program does.
struct MemoryBrowsers
{
    std::atomic<int> starts{0};
    std::atomic<int> open{0};
    std::atomic<bool> lastVisible{false};
    std::atomic<bool> fail{false};

    dralcet::playback::CMasterTargetIdTable::BrowserStarter starter()
    {
        struct Counted : dralcet::browser::MemoryBrowser
        {
            explicit Counted(std::atomic<int>& open) : m_open(open) { ++m_open; }
            ~Counted() override { --m_open; }
            std::atomic<int>& m_open;
        };
        return [this](bool visible, std::string& error) -> std::unique_ptr<dralcet::browser::BrowserEngine> {
            ++starts;
            lastVisible = visible;
            if (fail) {
                error = "no browser program";
                return nullptr;
            }
            return std::make_unique<Counted>(open);
        };
    }
};

// A step's cue is its attribute "cue": "fail" fails it (recording the failed
// operation "Cued" with the step's id), "crash" crashes the browser the first
// time the step is played in the process, "fail-first" fails it the first
// time only, "until-stop" waits for the run's stop; anything else passes. Every step played adds its "id" to steps().
class CuedSteps
{
public:
    dralcet::StepTable table()
    {
        dralcet::StepTable table;
        const auto cued = [this](dralcet::CInterpreter& interpreter, LONG&, LONG attributes) {
            return Play(interpreter, attributes);
        };
        table.browseTo = table.mouseOver = table.singleClick = table.forms = table.sleep = table.imageTest =
            table.textStringTest = cued;
        table.today = table.businessDate = [this](dralcet::CInterpreter&, const std::wstring& format,
                                                  const std::wstring&, const std::wstring&,
                                                  const std::wstring&) {
            std::lock_guard guard(m_lock);
            m_steps.push_back(L"date:" + format);
            return true;
        };
        // A completion with the cue "remove-log" takes the result log away.
        table.completion = [](dralcet::CInterpreter& interpreter, LONG&, LONG attributes) {
            dralcet::AttributeMap map;
            interpreter.ReadAttributes(attributes, map);
            if (map[L"cue"] == L"remove-log" && interpreter.logger())
                std::remove(kirva::WideToUtf8(interpreter.logger()->fileName()).c_str());
            return true;
        };
        return table;
    }
    void reset()
    {
        std::lock_guard guard(m_lock);
        m_steps.clear();
        m_played.clear();
        m_settings = {};
        m_warn = false;
    }
    std::vector<std::wstring> steps()
    {
        std::lock_guard guard(m_lock);
        return m_steps;
    }
    dralcet::BrowserSettings lastSettings()
    {
        std::lock_guard guard(m_lock);
        return m_settings;
    }
    bool waiting()
    {
        std::lock_guard guard(m_lock);
        return m_waiting;
    }
    bool lastWarnOnUrlValidation()
    {
        std::lock_guard guard(m_lock);
        return m_warn;
    }

private:
    bool Play(dralcet::CInterpreter& interpreter, LONG attributes)
    {
        dralcet::AttributeMap map;
        interpreter.ReadAttributes(attributes, map);
        const std::wstring& cue = map[L"cue"];
        const std::wstring& id = map[L"id"];
        std::lock_guard guard(m_lock);
        m_steps.push_back(id);
        m_settings = *interpreter.browser();
        m_warn = interpreter.warnOnUrlValidation();
        const bool firstTime = m_played[id]++ == 0;
        if (cue == L"fail" || (cue == L"fail-first" && firstTime)) {
            interpreter.RecordFailedOperation(L"Cued", L"step " + id);
            interpreter.SetErrorText(L"step " + id + L" failed");
            return false;
        }
        if (cue == L"crash" && firstTime)
            interpreter.crashFlag()->store(true);
        // The server itself faults, or meets a C++ exception nobody catches.
        if (cue == L"segv")
            ::raise(SIGSEGV);
        if (cue == L"terminate")
            std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        if (cue == L"until-stop") {
            m_waiting = true;
            m_lock.unlock();
            interpreter.StopRequestedWithin(10000);
            m_lock.lock();
        }
        return true;
    }

    std::mutex m_lock;
    std::vector<std::wstring> m_steps;
    std::map<std::wstring, int> m_played;
    dralcet::BrowserSettings m_settings;
    bool m_warn = false;
    bool m_waiting = false;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of the master run logs in the folder.
inline std::vector<std::wstring> MasterLines(const std::string& folder)
{
    std::vector<std::wstring> lines;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string bytes = ReadFile(entry.path().string());
        std::wstringstream text(kirva::Utf16LEToWide(bytes.data(), bytes.size()));
        for (std::wstring line; std::getline(text, line);)
            lines.push_back(line);
    }
    return lines;
}

inline bool WellFormed(const std::string& xml)
{
    xmlDocPtr document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "log.xml", nullptr,
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!document)
        return false;
    xmlFreeDoc(document);
    return true;
}

inline std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The rows of ScriptDetails, each as its seven columns' texts.
inline std::vector<std::vector<std::wstring>> ScriptDetailsRows()
{
    kvtdb::ConnectionPtr database(kvtdb::NewDefaultConnection());
    if (!database)
        return {};
    const kvtdb::DbRows rows = database->connection()->driver().query(
        L"SELECT TaskLogId, ScriptName, IEVersion, FailedOperation, FailedOperationDetails, TimeOfFailedOperation, "
        L"LogFile FROM ScriptDetails",
        {}, 0);
    std::vector<std::vector<std::wstring>> texts;
    for (const auto& row : rows.rows) {
        std::vector<std::wstring> columns;
        for (const auto& value : row)
            columns.push_back(kvtdb::IsNull(value) ? std::wstring(L"<null>") : kvtdb::ValueText(value));
        texts.push_back(std::move(columns));
    }
    return texts;
}

}  // namespace interpreter_test
