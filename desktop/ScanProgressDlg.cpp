#include "desktop/ScanProgressDlg.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "desktop/LogCategories.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

namespace kirva::desktop {

namespace {

constexpr int kIdOk = 1;

std::wstring ElementText(CXTree& tree, const wchar_t* name)
{
    const CXTreeNode* node = tree.findFirst(name);
    return node ? std::wstring(node->text()) : std::wstring();
}

int ElementInt(CXTree& tree, const wchar_t* name)
{
    const CXTreeNode* node = tree.findFirst(name);
    return node ? node->asInt() : 0;
}

// Tells the window once the method has changed what it shows.
struct ChangeNotice
{
    CScanProgressDlg& dialog;
    ~ChangeNotice()
    {
        if (dialog.onChange)
            dialog.onChange();
    }
};

}  // namespace

bool CScanProgressDlg::ParseProgressDetails(const std::wstring& text, ProgressRecord& record)
{
    CXTree tree;
    if (!tree.parse(text))
        return false;
    const CXTreeNode* kind = tree.findFirst(L"K");
    if (!kind)
        return false;
    record.kind = kind->asDouble();
    if (record.kind == 1) {
        record.done = ElementText(tree, L"D");
        record.toDo = ElementText(tree, L"T");
        record.level = ElementText(tree, L"L");
        record.broken = ElementText(tree, L"B");
    } else if (record.kind == 2) {
        record.id = ElementText(tree, L"I");
        record.url = ElementText(tree, L"U");
        record.state = ElementText(tree, L"S");
    } else if (record.kind == 3) {
        record.stage = ElementText(tree, L"S");
        record.reset = ElementInt(tree, L"R");
        record.increment = ElementInt(tree, L"I");
    } else if (record.kind == 4) {
        record.text = ElementText(tree, L"T");
    } else {
        return false;
    }
    return true;
}

std::string CScanProgressDlg::StageText(const std::wstring& stage)
{
    static const std::map<std::wstring, std::string> texts = {
        {L"1", "Processing"}, {L"2", "Fetching"}, {L"3", "Parsing"}, {L"4", "Verifying external"},
        {L"5", "Complete"},   {L"6", "Checking if modified?"},       {L"7", "Connection dropped."},
    };
    const auto it = texts.find(stage);
    return it == texts.end() ? std::string() : it->second;
}

void CScanProgressDlg::RunModal()
{
    if (m_running)
        return;
    m_running = true;
    m_endResult = 0;
    OnInitDialog();
    if (onRunModal)
        onRunModal();
}

void CScanProgressDlg::OnInitDialog()
{
    m_animating = false;
    m_nState = kScanning;
    UpdateButtons();
    if (!m_pendingText.empty())
        m_statusLine = m_pendingText;
    // Opening plays the animation without end.
    m_animating = true;
}

void CScanProgressDlg::EndDialog(int result)
{
    m_running = false;
    m_animating = false;
    m_endResult = result;
    if (onEnd)
        onEnd(result);
}

void CScanProgressDlg::SetText(const std::string& text)
{
    const ChangeNotice notice{*this};
    m_pendingText = text;
    m_statusLine = text;
}

void CScanProgressDlg::Reset(Mode mode, bool full)
{
    const ChangeNotice notice{*this};
    m_mode = mode;
    if (full) {
        m_rows.clear();
        m_rowOf.clear();
        m_mode = kThreadList;
    }
}

void CScanProgressDlg::ShowScanCounts(const std::wstring& level, const std::wstring& done, const std::wstring& toDo)
{
    const ChangeNotice notice{*this};
    if (m_nState == kStopping || m_nState == kPausing || m_nState == kFinished)
        return;
    m_statusLine = kirva::fmt::Narrow("Status: Scanning Done: %s To Do: %s  Level:%s", WideToAnsi(done),
                                      WideToAnsi(toDo), WideToAnsi(level));
}

void CScanProgressDlg::EnterThreadList()
{
    m_animating = true;
    m_mode = kThreadList;
}

void CScanProgressDlg::ShowThreadRow(const std::wstring& id, const std::wstring& url, const std::string& stateText)
{
    const ChangeNotice notice{*this};
    CKirvaRunTime::Trace(kCatG06, L"Prog: Thread ID = %s", id);
    if (m_mode == kStage)
        EnterThreadList();
    if (const auto it = m_rowOf.find(id); it != m_rowOf.end()) {
        if (m_nState != kFinished) {
            m_rows[it->second].file = WideToAnsi(url);
            if (!stateText.empty())  // an unknown stage keeps the row's text
                m_rows[it->second].state = stateText;
        }
        return;
    }
    if (m_rows.size() >= kMaxRows)
        return;
    m_rowOf.emplace(id, m_rows.size());
    m_rows.push_back({std::to_string(m_rows.size()), WideToAnsi(url), stateText});
}

void CScanProgressDlg::ShowStage(const std::wstring& stage, int reset, int increment)
{
    const ChangeNotice notice{*this};
    m_animating = true;
    const std::string line = kirva::fmt::Narrow("Stage: %s", WideToAnsi(stage));
    if (m_mode != kStage) {
        if (m_nState == kStopping || m_nState == kPausing)
            return;
        m_mode = kStage;
        m_statusLine = WideToAnsi(stage);
        m_stageLine = line;
        m_bar = 0;
        return;
    }
    if (m_nState == kFinished)
        return;
    m_stageLine = line;
    if (reset != 0)
        m_bar = 0;
    if (increment != 0)
        m_bar = increment;
}

void CScanProgressDlg::SetStatusText(const std::string& text)
{
    const ChangeNotice notice{*this};
    if (m_nState == kFinished)
        return;
    m_animating = true;
    m_statusLine = text;
}

void CScanProgressDlg::SetState(int kind, const std::string& text)
{
    const ChangeNotice notice{*this};
    switch (kind) {
    case 0:
        m_rowOf.clear();
        if (m_nState == kScanning || m_nState == kStopping) {
            m_nState = kFinished;
            if (m_running)
                EndDialog(kIdOk);
        }
        break;
    case 1:
        m_nState = kPaused;
        m_statusLine = text;
        UpdateButtons();
        if (text == kCorviskPause)
            m_resumeOn = false;
        m_animating = false;
        break;
    case 2:
        m_nState = kScanning;
        m_statusLine = text;
        UpdateButtons();
        m_animating = true;
        break;
    default:
        break;
    }
}

void CScanProgressDlg::UpdateButtons()
{
    const ChangeNotice notice{*this};
    switch (m_nState) {
    case kScanning: m_resumeOn = false, m_pauseOn = true, m_cancelOn = true; break;
    case kPaused: m_resumeOn = true, m_pauseOn = false, m_cancelOn = true; break;
    case kStopping:
    case kPausing: m_resumeOn = m_pauseOn = m_cancelOn = false; break;
    default: break;
    }
}

void CScanProgressDlg::OnPause()
{
    m_nState = kPausing;
    SetStatusText("Pausing Scan");
    if (pauseScan)
        pauseScan();
    UpdateButtons();
}

void CScanProgressDlg::OnResume()
{
    if (m_nState != kPaused)
        return;
    m_nState = kScanning;
    m_animating = true;
    if (resumeScan)
        resumeScan();
    UpdateButtons();
}

void CScanProgressDlg::OnCancel()
{
    if (stopScan && stopScan())
        return;  // the user kept the scan running
    m_nState = kStopping;
    SetStatusText("Stopping Scan");
    UpdateButtons();
}

}  // namespace kirva::desktop
