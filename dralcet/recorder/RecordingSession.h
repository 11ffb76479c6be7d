// The rules of the recorder's tool bar and its recording session: start the
// browser on the start URL and record from there, take the step buttons, and
// on Stop write the package into the output file and signal the caller. The
// tool bar window only shows this; tests drive it without a display.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/recorder/DialogDetectorDrvr.h"
#include "dralcet/recorder/MasterTargetIndex.h"
#include "dralcet/recorder/RecorderCommandLine.h"
#include "dralcet/recorder/RecorderMessages.h"
#include "dralcet/recorder/capture/PageCapture.h"
#include "dralcet/scriptparser/ParserInterfaces.h"
#include "platform/com/Unknown.h"
#include "platform/kernel/NamedEvent.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace dralcet::recorder {

inline constexpr const wchar_t* kRecordingDoneEvent = L"RECORDINGDONE";

// What the session asks of the world around it.
struct RecorderPorts
{
    // A message box owned by the tool bar; answers the button pressed.
    std::function<int(const std::wstring& text, const std::wstring& caption)> messageBox;
    // A yes/no question owned by the tool bar (the image test's); true for yes.
    std::function<bool(const std::wstring& text, const std::wstring& caption)> askYesNo;
    // The browser the recording drives; null with `error` set when it cannot start.
    std::function<std::unique_ptr<browser::BrowserEngine>(std::string& error)> startBrowser;
    // The package writer (by default the script parser object by its class).
    std::function<HRESULT(kirva::com::ComPtr<IParser>& parser)> createParser;
    // The step dialogs of the buttons Text, Date, Sleep and Sentrels (modal).
    std::function<void(int button, IParser* parser, const std::wstring& targetId, const std::wstring& text)> stepDialog;
    // The selected text of a window's document; empty without a text selection.
    std::function<std::wstring(const browser::WindowPtr& window)> selectedText;
    std::function<void(const std::wstring& helpFile, DWORD context)> help;
    std::wstring doneEventName = kRecordingDoneEvent;
};

// The parser object made by its class (registered in-process server).
HRESULT CreateScriptParser(kirva::com::ComPtr<IParser>& parser);
// The package text as UTF-16LE units, no byte-order mark, no terminator,
// replacing the file in one step; false when it could not be written.
bool WriteOutputFile(const std::wstring& path, const std::wstring& text);

class RecordingSession
{
public:
    RecordingSession(RecordingParameters parameters, RecorderPorts ports);
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    void OnInitDialog();
    bool StartRecording();
    void OnStopRecording();
    // The window was closed another way: no file, no event.
    void OnClose();
    void OnCommand(int button);
    void OnDialogPopped(const std::wstring& text);
    void OnEnableButtons(bool enable);
    // A message of the tool bar's queue; false when it was not the session's.
    bool HandleMessage(const kirva::kernel::ThreadMessage& message);
    // Handles every message waiting in the calling thread's queue.
    void PumpMessages();

    bool IsEnabled(int button) const;
    bool recording() const { return m_recording; }
    // 0 while the tool bar is open, then IDOK (1) or IDCANCEL (2).
    int endResult() const { return m_endResult; }
    const RecordingParameters& parameters() const { return m_parameters; }
    CMasterTargetIdTable* table() const { return m_pTable.get(); }
    browser::BrowserEngine* engine() const { return m_engine.get(); }
    IParser* parser() const { return m_parser.get(); }
    // The target id of the window of the pending click, "0" without one.
    std::wstring CurrentTargetId() const;
    // The capture's click, mouse-over or image test in a document of `window`.
    void OnCaptureNotice(CSIEobject* window, int code, std::unique_ptr<CEventRecord> record);
    CRecorderCapture* capture() const { return m_capture.get(); }
    // The dialog-detector thread, while one runs.
    DialogDetectorThread* dialogDetector() const { return m_detector.get(); }
    // Called after the buttons or the end changed.
    std::function<void()> changed;

private:
    class CaptureSink;
    bool restricted() const { return (m_parameters.options & kOptionRestricted) != 0; }
    bool AutoMateInternetExplorer();
    void SetupBrowserPages();
    void End(int result);
    void StopDialogDetector();
    bool Handle(const kirva::kernel::ThreadMessage& message);
    void AwaitDialogRecord();
    void Changed()
    {
        if (changed)
            changed();
    }

    RecordingParameters m_parameters;
    RecorderPorts m_ports;
    std::unique_ptr<kirva::kernel::NamedEvent> m_recordingDone;
    std::unique_ptr<CMasterTargetIdTable> m_pTable;
    std::unique_ptr<DialogDetectorThread> m_detector;  // stopped before the table goes
    kirva::com::ComPtr<IParser> m_parser;
    std::unique_ptr<browser::BrowserEngine> m_engine;
    std::unique_ptr<CaptureSink> m_captureSink;
    std::unique_ptr<CRecorderCapture> m_capture;  // with the DevTools browser only
    browser::WindowPtr m_firstWindow;
    std::map<int, bool> m_enabled;
    std::map<const browser::BrowserWindow*, std::string> m_trapperScripts;
    bool m_recording = false;
    int m_endResult = 0;
};

}  // namespace dralcet::recorder
