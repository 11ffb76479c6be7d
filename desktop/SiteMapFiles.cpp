// The document's site maps: opening one through the engine, its end, saving
// it under another name, and the questions before the document closes.
#include "common/fileio/AtomicSave.h"
#include "common/fileio/FileIO.h"
#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/ProcessUtils.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <filesystem>

namespace kirva::desktop {

namespace {

// The subscription of the engine's status texts (with its counts and stages).
constexpr long kStatusEvents = 8;

// Copies the file to a temporary name in the target's folder, syncs it and
// renames it into place: a failed copy leaves the target as it was. The
// kernel makes the copy (a site map is about a gigabyte for 10,000 pages): a
// clone sharing the source's blocks where the file system can, else from
// file to file without a pass through this process.
bool CopyFileSafely(const std::string& from, const std::string& to)
{
    const int source = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    CFileIO io;
    const bool copied = SaveFileAtomically(io, AnsiToWide(to).c_str(), [&](base_transform_io&) {
        const int target = io.descriptor();
        if (target < 0)
            return false;
        if (::ioctl(target, FICLONE, source) == 0)
            return true;
        for (;;) {
            const ssize_t sent = ::sendfile(target, source, nullptr, std::size_t{1} << 30);
            if (sent <= 0)
                return sent == 0;
        }
    });
    ::close(source);
    return copied;
}

}  // namespace

bool KVTLDoc::OpenSiteMap(const std::string& path)
{
    CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::OpenSiteMap(%s)", path);
    if (!m_pScanner || !m_bScannerConnected)
        return false;
    m_nScanStatus = kSerializing;
    if (m_pFrame)
        m_pFrame->SetOperationState(kOpOpenSiteMap);
    m_strSiteMapTarget = path;
    m_siteMapWarnings.Clear();
    m_bOpeningSiteMap = true;
    // The engine says what the map lacks in status texts; a hidden run that
    // left them out for their cost during a scan takes them now.
    if (m_bNoGui && !statusLineIsTerminal)
        m_pScanner->SetSubscribeList(0, {kStatusEvents});
    if (const HRESULT hr = m_pScanner->OpenSiteMap(AnsiToWide(path)); FAILED(hr)) {
        CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::OpenSiteMap() scanner failed to load sitemap %x",
                             static_cast<unsigned>(hr));
        m_bOpeningSiteMap = false;
        return false;
    }
    CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::OpenSiteMap() scanner loaded sitemap");
    if (m_bInStartupShellCommand) {
        m_bOpenedDuringStartup = true;
    } else if (!m_bNoGui) {
        m_progress.SetText("Opening site map");
        m_progress.RunModal();
    }
    UpdateScanStatus();
    return true;
}

void KVTLDoc::OnSiteMapOpened()
{
    m_bOpeningSiteMap = false;
    std::wstring xml;
    const bool read = m_pScanner && SUCCEEDED(m_pScanner->GetXParams(xml));
    if (!m_bOpenedDuringStartup && !m_bNoGui) {
        CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::ShowProgressDialog() - enddialog about to be called.");
        m_progress.SetState(0, "");
    }
    m_bOpenedDuringStartup = false;
    if (read) {
        m_params.readText(xml);
        m_nAfterScan = SettingsFlag(L"generate_HTMLReports") ? (m_nAfterScan | 1) : (m_nAfterScan & ~1);
        m_nAfterScan = SettingsFlag(L"save_sitemap") ? (m_nAfterScan | 2) : (m_nAfterScan & ~2);
        WriteParamsXml();
    }
    GetURIs();
    if (m_pFrame)
        ShowTab(m_bShowProblems ? kViewList : kViewSiteProperties);
    UpdateScanStatus();
    UpdateSiteRootProperties();
    UpdateAllViews(kHintAll);
    m_bShowProblems = false;
}

void KVTLDoc::SayMapWarnings()
{
    if (m_siteMapWarnings.Empty())
        return;
    const std::string text = m_siteMapWarnings.Text();
    CKirvaRunTime::Warning(kCatG02, L"Site map %s: %s", m_strSiteMapTarget, text);
    if (m_bNoGui) {
        std::string lines;
        for (std::size_t from = 0; from <= text.size();) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            lines += kirva::fmt::Narrow("KIRVA Vantrel: %s: %s\n", m_strSiteMapTarget, text.substr(from, end - from));
            from = end + 1;
        }
        if (writeStatusLine)
            writeStatusLine(lines);
        return;
    }
    if (!m_siteMapWarnings.Unfinished()) {
        Message(text, kMbOk | kMbIconExclamation);
        return;
    }
    const auto& buttons = CSiteMapWarnings::ChoiceLabels();
    const int chosen = m_ports.messageBox
                           ? m_ports.messageBox->Choose(m_siteMapWarnings.Question(), buttons, kMbIconExclamation)
                           : static_cast<int>(CSiteMapWarnings::Choice::kCancel);
    if (chosen == static_cast<int>(CSiteMapWarnings::Choice::kResume))
        RescanIntoSiteMap(true);
    else if (chosen == static_cast<int>(CSiteMapWarnings::Choice::kScanAgain))
        RescanIntoSiteMap(false);
}

void KVTLDoc::RescanIntoSiteMap(bool resume)
{
    // The engine resumes from a crash file that has content, and starts a
    // scan without one afresh in the named file.
    const std::wstring map = AnsiToWide(m_strSiteMapTarget);
    m_params.site_map = CStdStr(map);
    m_params.crash_file = resume ? CStdStr(map) : CStdStr();
    m_params.has_crash_file = resume;
    m_params.save_site_map = 0;
    m_nAfterScan |= 2;
    CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::RescanIntoSiteMap(%s, %s)", m_strSiteMapTarget,
                         resume ? L"resume" : L"afresh");
    OnScanStart();
}

bool KVTLDoc::WaitForEngineExit(pid_t engine)
{
    if (engine <= 0) {
        sleep(2000);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + engineExitWait;
    while (IsOwnLiveProcess(engine)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        sleep(20);
    }
    return true;
}

void KVTLDoc::SaveSiteMapAs(bool reload)
{
    const std::string current = WideToAnsi(m_params.site_map);
    const std::string chosen =
        m_ports.fileDialog ? m_ports.fileDialog->SaveFile("xkvt", current, "Site Maps (*.xkvt)|*.xkvt||") : "";
    if (chosen.empty())
        return;
    // The engine lets go of its store file when its process ends; only then
    // is the file complete and safe to copy.
    const pid_t engine = m_pScanner ? m_pScanner->EnginePid() : 0;
    DeleteContents();
    const bool engineGone = WaitForEngineExit(engine);
    std::string result = current;
    if (chosen != current) {
        if (engineGone && CopyFileSafely(current, chosen)) {
            result = chosen;
            std::erase(m_recentFiles, chosen);
            m_recentFiles.insert(m_recentFiles.begin(), chosen);
        } else {
            Message(kirva::fmt::Narrow("Failed to save SiteMap as: %s", chosen), kMbOk);
        }
    }
    SetupScanner();
    if (!reload)
        return;
    ShowTab(kViewScanParameters);
    m_bModified = true;
    m_strLastHtmlReport.clear();
    const auto at = result.find(".xkvt");
    m_pathName = (at == std::string::npos ? result : result.substr(0, at)) + ".xprm";
    Post(kMsgDocumentStatus, kirva::fmt::Wide(L"Loading site map: %s", result));
    if (!OpenSiteMap(result))
        Message("Failed to open Site Map!", kMbOk | kMbIconStop);
}

bool KVTLDoc::SaveModified()
{
    if (!m_bModified)
        return true;
    std::string title = std::filesystem::path(m_pathName).filename().string();
    if (title.empty())
        title = "Untitled";
    const int save =
        m_ports.messageBox ? m_ports.messageBox->Show(kirva::fmt::Narrow("Save changes to %s?", title), kMbYesNoCancel)
                           : kIdNo;
    if (save == kIdCancel)
        return false;
    if (save == kIdYes && !SaveSettingsFile(m_pathName))
        return false;
    const int map =
        m_ports.messageBox ? m_ports.messageBox->Show("Do you want to save the sitemap?", kMbYesNoCancel) : kIdNo;
    if (map == kIdCancel)
        return false;
    if (map == kIdYes)
        SaveSiteMapAs(false);
    return true;
}

}  // namespace kirva::desktop
