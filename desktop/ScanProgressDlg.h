// CScanProgressDlg: the model of the modal window shown while the engine
// scans, rechecks or checks external links: its status line, the rows of the
// engine's worker connections or the post-scan stage with its bar, and the
// Pause, Resume and Cancel buttons, which act through the document.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kirva::desktop {

// One progress-details document of the engine, by its kind `K`.
struct ProgressRecord
{
    std::wstring id, url, state;        // kind 2: one worker row
    std::wstring level, done, toDo;     // kind 1: the scan counts
    std::wstring broken;                // kind 1: broken resources so far
    std::wstring stage;                 // kind 3: a post-scan stage
    int reset = 0, increment = 0;
    std::wstring text;                  // kind 4: the status line
    double kind = 0;
};

class CScanProgressDlg
{
public:
    enum State { kScanning = 0, kStopping = 1, kPausing = 2, kPaused = 3, kFinished = 4 };
    enum Mode { kThreadList = 0, kStage = 1 };
    static constexpr std::size_t kMaxRows = 7;
    static constexpr const char* kCorviskPause = "Scan paused waiting for Corvisk script to run.";

    struct Row
    {
        std::string connection, file, state;
    };

    // False when the text does not parse or its `K` is not exactly 1 to 4.
    static bool ParseProgressDetails(const std::wstring& text, ProgressRecord& record);
    // The row text of a worker's stage number (empty for an unknown one).
    static std::string StageText(const std::wstring& stage);

    void ShowScanCounts(const std::wstring& level, const std::wstring& done, const std::wstring& toDo);
    void ShowThreadRow(const std::wstring& id, const std::wstring& url, const std::string& stateText);
    void ShowStage(const std::wstring& stage, int reset, int increment);
    void SetStatusText(const std::string& text);
    // The document's state changes: 0 the engine's operation ended, 1 paused,
    // 2 resumed (with the engine's text).
    void SetState(int kind, const std::string& text);
    void Reset(Mode mode, bool full);
    // The status line, also before the window exists.
    void SetText(const std::string& text);
    void UpdateButtons();

    // Runs the window modally until it closes (the window's own loop; the
    // model only records that it runs).
    void RunModal();
    bool IsRunning() const { return m_running; }

    // The buttons.
    void OnPause();
    void OnResume();
    void OnCancel();

    // What the buttons ask of the document: pause, resume, and stop, which
    // answers true when the user cancelled its question.
    std::function<void()> pauseScan, resumeScan;
    std::function<bool()> stopScan;
    // Called when the window opens (a real window runs its loop here).
    std::function<void()> onRunModal;
    // Called after the shown state changed, and when the dialog ends (the
    // window closes with the result).
    std::function<void()> onChange;
    std::function<void(int)> onEnd;

    int state() const { return m_nState; }
    Mode mode() const { return m_mode; }
    const std::string& statusLine() const { return m_statusLine; }
    const std::string& stageLine() const { return m_stageLine; }
    int barPosition() const { return m_bar; }
    bool animationPlaying() const { return m_animating; }
    bool resumeEnabled() const { return m_resumeOn; }
    bool pauseEnabled() const { return m_pauseOn; }
    bool cancelEnabled() const { return m_cancelOn; }
    // The end result of the last modal run (1, IDOK, when the engine ended it).
    int endResult() const { return m_endResult; }
    const std::vector<Row>& rows() const { return m_rows; }

private:
    void OnInitDialog();
    void EndDialog(int result);
    void EnterThreadList();
    void Changed()
    {
        if (onChange)
            onChange();
    }

    int m_nState = kScanning;
    Mode m_mode = kThreadList;
    bool m_running = false;
    bool m_animating = false;
    bool m_resumeOn = false, m_pauseOn = true, m_cancelOn = true;
    int m_endResult = 0;
    int m_bar = 0;
    std::string m_statusLine;
    std::string m_pendingText;
    std::string m_stageLine;
    std::map<std::wstring, std::size_t> m_rowOf;
    std::vector<Row> m_rows;
};

}  // namespace kirva::desktop
