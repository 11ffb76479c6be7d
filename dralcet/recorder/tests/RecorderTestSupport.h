// A recording session over in-memory browser windows with the real package
// writer and message trapper; the test raises the browser's events.
#pragma once

#include "dralcet/browser/MemoryBrowser.h"
#include "dralcet/recorder/IEEvents.h"
#include "dralcet/recorder/RecordingFlags.h"
#include "dralcet/recorder/RecordingSession.h"
#include "dralcet/recorder/TrapperHost.h"
#include "dralcet/scriptparser/Parser.h"
#include "platform/com/ComObject.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedEvent.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace dralcet::recorder::testing {

using browser::MemoryBrowser;
using browser::MemoryWindow;

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class RecorderSessionTest : public ::testing::Test
{
protected:
    RecorderSessionTest()
    {
        m_doneName = L"RECORDINGDONE-TEST-" + std::to_wstring(::getpid());
        m_output = kirva::kernel::DataFolder() + "/recorded.xml";
        TrapperLink::Instance().SetLibraryPath(KIRVA_TRAPPER_LIBRARY);
        TrapperLink::Instance().attachTimeoutMs = 5000;
        SetDialogDetectorFolder(KIRVA_DIALOG_DETECTOR_FOLDER);
    }
    ~RecorderSessionTest() override
    {
        session.reset();
        SetDialogDetectorFolder({});
    }

    // Starts a session as the tool bar does when it opens.
    void Start(const std::wstring& startUrl, LONG options = 0, const std::wstring& account = L"host\\user",
               bool parserWorks = true)
    {
        m_done = kirva::kernel::NamedEvent::CreateAutoReset(m_doneName);
        RecordingParameters parameters;
        parameters.outputFile = kirva::AnsiToWide(m_output);
        parameters.options = options;
        parameters.startUrl = startUrl;
        parameters.packageName = L"Shop";
        parameters.domainUser = account;
        RecorderPorts ports = TestPorts(parserWorks);
        session = std::make_unique<RecordingSession>(parameters, ports);
        TrapperLink::Instance().SetModeApplier(nullptr);
        session->OnInitDialog();
        TrapperLink::Instance().SetModeApplier(
            [this](const browser::WindowPtr& top, uint8_t mode) { modes.emplace_back(top.get(), mode); });
    }
    // The test's event and message boxes, the real package writer (or one
    // that cannot be made) and in-memory windows.
    RecorderPorts TestPorts(bool parserWorks = true)
    {
        RecorderPorts ports;
        ports.doneEventName = m_doneName;
        ports.messageBox = [this](const std::wstring& text, const std::wstring&) {
            boxes.push_back(text);
            return 1;
        };
        ports.askYesNo = [this](const std::wstring& text, const std::wstring&) {
            questions.push_back(text);
            return true;
        };
        ports.startBrowser = [this](std::string&) -> std::unique_ptr<browser::BrowserEngine> {
            auto engine = std::make_unique<MemoryBrowser>();
            memory = engine.get();
            return engine;
        };
        ports.createParser = [parserWorks](kirva::com::ComPtr<IParser>& parser) -> HRESULT {
            if (!parserWorks)
                return E_FAIL;
            auto made = kirva::com::MakeComObject<CParser>();
            parser = made.get();
            return S_OK;
        };
        return ports;
    }
    MemoryWindow& First() { return *memory->first; }
    browser::WindowEvents* Sink(MemoryWindow& window) { return window.sink(); }
    // The user's navigation in a window to a page that then completes.
    void Browse(MemoryWindow& window, const std::string& url, const std::string& html = "<html><body></body></html>")
    {
        Sink(window)->BeforeNavigate(url);
        window.Load(url, html);
        Sink(window)->NavigateComplete(url);
        window.CompleteDocument();
        Pump();
    }
    // A click the capture heard in the window's document.
    bool Click(const std::shared_ptr<MemoryWindow>& window, const std::string& tag, int position)
    {
        CSIEobject* object = session->table() ? session->table()->InTable(window) : nullptr;
        if (!object)
            return false;
        auto record = std::make_unique<CEventRecord>();
        record->tagName = kirva::AnsiToWide(tag);
        record->position = position;
        session->OnCaptureNotice(object, kNotifyClick, std::move(record));
        return true;
    }
    void Pump() { session->PumpMessages(); }
    // Pumps until `done` or a while passed (the trapper thread answers on its own).
    template <class F>
    bool PumpUntil(F done)
    {
        for (int i = 0; i < 500 && !done(); ++i) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    std::wstring Package() const
    {
        std::wstring text;
        if (session->parser())
            session->parser()->SaveXMLFile(&text);
        return text;
    }
public:
    static int Count(const std::wstring& text, const std::wstring& what)
    {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
protected:
    bool DoneSet() { return m_done && m_done->Wait(0) == WAIT_OBJECT_0; }
    bool OutputExists() const { return ::access(m_output.c_str(), F_OK) == 0; }

    // Made first and gone last: the output file and the detector's mailslot
    // are the test's own, not those an earlier test of the process left.
    kirva::testing::TempHome m_home;
    // The tool bar's queue, where the browser's and the trapper's messages arrive.
    kirva::kernel::ThreadMessageQueue queue;
    std::unique_ptr<RecordingSession> session;
    MemoryBrowser* memory = nullptr;
    std::vector<std::wstring> boxes;
    std::vector<std::wstring> questions;
    std::vector<std::pair<const void*, int>> modes;
    std::string m_output;
    std::wstring m_doneName;
    std::unique_ptr<kirva::kernel::NamedEvent> m_done;
};

}  // namespace dralcet::recorder::testing
