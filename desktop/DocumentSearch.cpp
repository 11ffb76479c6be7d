// The document's find and replace runs and its small search and editing
// commands: the page in the source view match by match, the text files
// selected in the list view, every HTML page of the site with a progress
// window; going home and continuing a scan.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "desktop/MainFrame.h"
#include "desktop/TextHelpers.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

namespace kirva::desktop {

using findr::CDlgFindReplace;
using findr::CFindReplace;
using findr::FindItem;

namespace {

constexpr int kHtmlPagesReport = 3;
constexpr int kRowsPerCall = 256;
constexpr const char* kNoMatches = "There are no found matches";
constexpr const char* kWrapped = "End of matches reached. Starting at beginning of file.";
constexpr const char* kNothingSearchable =
    "Could not perform requested search (are the specified files binary?). Check selected list view entries.";
constexpr const char* kNeedFtpMirror =
    "In order to edit a remote file, you need to have an FTP server that mirrors your HTTP server.  Do you wish to "
    "provide the server name, user name and password for the FTP server so that you may edit this file?";
constexpr const char* kConfirmGlobal =
    "Warning:\r\nThe replace operation cannot be undone and can take a while. Are you sure you wish to proceed?";

// The window's link back to the document, one per find window.
class FindLink final : public findr::IFindDocument
{
public:
    FindLink(KVTLDoc& document, bool global) : m_document(document), m_global(global) {}
    void OnEditFind(const std::string&, const std::string&, int) override { m_document.OnEditFind(); }
    void OnEditFindNext() override { m_document.OnEditFindNext(); }
    void OnEditReplace(bool all) override { m_document.OnEditReplace(all); }
    void SelectFRIBasedOnSV() override { m_document.SelectFRIBasedOnSV(); }
    void RunFindReplace(bool replacing, const std::string&, const std::string&, int) override
    {
        m_document.RunFindReplace(!replacing);
    }
    void PerformGlobalFindReplace(bool replacing) override { m_document.PerformGlobalFindReplace(!replacing); }
    void ShowFindResult(const std::string&, int key) override { m_document.ShowFindResult(key); }
    void CloseFindReplace() override { m_document.OnFindWindowClosed(m_global); }

private:
    KVTLDoc& m_document;
    bool m_global;
};

// The FTP folder joined with a site path: one "/" between them. A path that
// climbs out of the folder cannot be joined.
bool AssembleRootAndRelativePaths(const std::string& root, const std::string& relative, std::string& out)
{
    for (std::size_t at = 0; at < relative.size();) {
        const std::size_t end = std::min(relative.find('/', at), relative.size());
        if (relative.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    std::string joined = root;
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    joined += '/';
    joined.append(relative, relative.find_first_not_of('/') == std::string::npos ? relative.size()
                                                                                   : relative.find_first_not_of('/'),
                  std::string::npos);
    out = std::move(joined);
    return true;
}

// The caret of the view as a byte offset of the result's text (0 or less as it is).
int CaretOffset(findr::IFindSourceView* view, const CFindReplace& result)
{
    const int caret = view ? view->Caret() : -1;
    return caret > 0 ? findr::Utf16ToByteOffset(result.getBuffer(), caret) : caret;
}

// The first match from `at` on that starts at or after the caret; the
// number of matches when none does.
std::size_t MatchFromCaret(const findr::MatchList& matches, std::size_t at, int caret)
{
    while (at < matches.size() && matches[at].first < caret)
        ++at;
    return at;
}

}  // namespace

// ---- state and windows ----

void KVTLDoc::SetFindWindows(findr::IFindWindows* windows)
{
    Find().windows = windows;
}

void KVTLDoc::SetSourceView(findr::IFindSourceView* view)
{
    Find().sourceView = view;
}

bool KVTLDoc::FindDialogOpen() const
{
    return Find().dialog != nullptr;
}

bool KVTLDoc::GlobalFindDialogOpen() const
{
    return Find().globalDialog != nullptr;
}

int KVTLDoc::GetFindMode() const
{
    return Find().mode;
}

findr::FindResultList& KVTLDoc::FindList()
{
    return Find().list;
}

findr::CFindReplace* KVTLDoc::CurrentFindResult() const
{
    return Find().current;
}

findr::IFindWindow* KVTLDoc::FindWindow() const
{
    return Find().dialog;
}

findr::IFindWindow* KVTLDoc::GlobalFindWindow() const
{
    return Find().globalDialog;
}

void KVTLDoc::SetFindBudget(std::chrono::milliseconds budget)
{
    Find().budget = budget;
}

findr::IFindWindow* KVTLDoc::OpenFindWindow(bool global)
{
    findr::DocumentFindState& f = Find();
    if (!f.windows)
        return nullptr;
    findr::IFindWindow* window = f.windows->Create(global);
    if (!window)
        return nullptr;
    auto link = std::make_unique<FindLink>(*this, global);
    window->rules().setDocument(link.get());
    window->rules().list().setResults(&f.list);
    (global ? f.globalLink : f.dialogLink) = std::move(link);
    (global ? f.globalDialog : f.dialog) = window;
    window->Show();
    // The user does not type in the page while a find window is open.
    if (f.sourceView)
        f.sourceView->SetFindLock(true);
    return window;
}

void KVTLDoc::CloseFindWindow(bool global)
{
    if (!m_pFind)
        return;
    findr::DocumentFindState& f = Find();
    findr::IFindWindow*& window = global ? f.globalDialog : f.dialog;
    if (!window)
        return;
    findr::IFindWindow* closing = std::exchange(window, nullptr);
    closing->rules().CloseProgress();
    closing->rules().setDocument(nullptr);
    closing->rules().list().setResults(nullptr);
    closing->Destroy();
    if (f.sourceView && !f.dialog && !f.globalDialog)
        f.sourceView->SetFindLock(false);
}

void KVTLDoc::OnFindWindowClosed(bool global)
{
    findr::DocumentFindState& f = Find();
    if (!global) {
        if (f.mode == findr::kFindInSource)
            f.ownedCurrent.reset();
        f.current = nullptr;
    }
    CloseFindWindow(global);
}

void KVTLDoc::FindMessage(const std::string& text, UINT flags)
{
    Message(text, flags);
}

// 1 local files, 2 the FTP mirror, 0 the engine's texts (nothing can be saved).
int KVTLDoc::FindFileKind(bool askForMirror)
{
    if (SiteKind() != 1)
        return findr::kLocalFile;
    if (m_ftp.server.empty() && askForMirror && m_ports.messageBox &&
        m_ports.messageBox->Show(kNeedFtpMirror, kMbYesNo | kMbIconInformation) == kIdYes)
        Deploy();
    if (m_ftp.server.empty())
        return findr::kTextInMemory;
    Find().ftp = {m_ftp.server, m_ftp.user, m_ftp.password};
    return findr::kFtpFile;
}

std::unique_ptr<CFindReplace> KVTLDoc::MakeFindObject(int kind, const std::string& pathOrText,
                                                     findr::IFindWindow& window)
{
    findr::DocumentFindState& f = Find();
    findr::IFindReplaceView& v = window.view();
    auto object = std::make_unique<CFindReplace>(kind, pathOrText, v.IsChecked(CDlgFindReplace::kIgnoreCase),
                                                 v.IsChecked(CDlgFindReplace::kWholeWords),
                                                 v.IsChecked(CDlgFindReplace::kOutsideTags),
                                                 v.IsChecked(CDlgFindReplace::kInsideTags));
    if (kind == findr::kFtpFile)
        object->setFtpConnection(&f.ftp);
    std::string pattern = v.FindText();
    if (!v.IsChecked(CDlgFindReplace::kRegex))
        CFindReplace::EscapeRegex(pattern);
    object->setFindString(pattern);
    object->setReplaceString(v.ReplaceText());
    object->setSearchBudget(f.budget);
    if (m_ports.fileSystem)
        object->setFileSystem(*m_ports.fileSystem);
    return object;
}

std::string KVTLDoc::GetEngineSource(const std::string& url)
{
    std::wstring source;
    if (!m_pScanner || FAILED(m_pScanner->GetSourceForFile(AnsiToWide(url), source)) || source.empty())
        return {};
    return WideToAnsi(source);
}

bool KVTLDoc::IsSearchablePage(const std::string& path)
{
    return findr::IsSearchablePageName(path);
}

// An item of the find list from a URL: the local file, or the file on the FTP
// mirror. `filter`: only the text files a selection search reads.
bool KVTLDoc::AddFindItem(const std::string& url, bool filter)
{
    findr::DocumentFindState& f = Find();
    const auto uri = createURIObject(AnsiToWide(url), L"", false, false, 0);
    const std::string uriPath = uri ? WideToAnsi(uri->path()) : url;
    if (filter && !findr::IsSelectionSearchFile(uriPath))
        return false;
    std::string path;
    if (SiteKind() == 1) {
        if (!AssembleRootAndRelativePaths(m_ftp.startPath, uriPath, path)) {
            CKirvaRunTime::Error(L"utl::assembleRootAndRelativePaths threw an exception on %s and %s",
                                 AnsiToWide(m_ftp.startPath), AnsiToWide(uriPath));
            return false;
        }
    } else {
        // A local page keeps its absolute path.
        path = LocalPathOf(url);
    }
    auto item = std::make_unique<FindItem>();
    item->path = path;
    item->url = url;
    item->id = f.nextId++;
    findr::IFindWindow* window = f.mode == findr::kFindGlobal ? f.globalDialog : f.dialog;
    if (window)
        window->rules().list().AddFileRow(item->id, item->path);
    f.list.Add(std::move(item));
    return true;
}

// ---- source and selection mode ----

void KVTLDoc::OnEditFind()
{
    if (!m_pFrame)
        return;
    findr::DocumentFindState& f = Find();
    const int view = m_pFrame->GetActiveViewIndex();
    if (f.dialog) {
        f.dialog->Show();
        if (f.mode == findr::kFindInSelection)
            RunSelectionSearch();
        else if (view == kViewSource)
            RunSourceSearch();
        return;
    }
    CloseFindWindow(false);
    if (f.mode == findr::kFindInSource)
        f.ownedCurrent.reset();
    f.current = nullptr;
    if (view == kViewList) {
        FindInSelectedListEntries();
    } else if (view == kViewSource) {
        f.mode = findr::kFindInSource;
        if (findr::IFindWindow* window = OpenFindWindow(false))
            window->rules().SetInViewLayout(!f.sourceView || f.sourceView->IsReadOnly());
    }
}

void KVTLDoc::FindInSelectedListEntries()
{
    findr::DocumentFindState& f = Find();
    CloseFindWindow(false);
    if (!m_pFrame)
        return;
    const int view = m_pFrame->GetActiveViewIndex();
    if (view == kViewSource) {
        f.mode = findr::kFindInSource;
        if (findr::IFindWindow* window = OpenFindWindow(false))
            window->rules().SetInViewLayout(!f.sourceView || f.sourceView->IsReadOnly());
        return;
    }
    if (view != kViewList)
        return;
    f.mode = findr::kFindInSelection;
    f.current = nullptr;
    f.list.Clear();
    f.nextId = 0;
    const std::vector<std::string> urls = listSelectedUrls ? listSelectedUrls() : std::vector<std::string>();
    int kept = 0;
    if (!urls.empty() && OpenFindWindow(false)) {
        try {
            for (const std::string& url : urls)
                kept += AddFindItem(url, true) ? 1 : 0;
        } catch (...) {
            kept = 0;
        }
    }
    if (kept == 0) {
        Message(kNothingSearchable, kMbOk | kMbIconInformation);
        CloseFindWindow(false);
        f.list.Clear();
    }
}

void KVTLDoc::RunSelectionSearch()
{
    findr::DocumentFindState& f = Find();
    const int kind = FindFileKind(true);
    if (kind == findr::kTextInMemory)
        f.dialog->rules().DisableReplace();
    for (auto& item : f.list.items()) {
        if (!item)
            continue;
        const std::string text = kind == findr::kTextInMemory ? GetEngineSource(item->url) : item->path;
        item->result = MakeFindObject(kind, text, *f.dialog);
        item->result->setConvertLineEnds();
        item->result->operate();
        if (item->result->isPatternError()) {
            Message("There is an error in the search pattern. Please change it and try again.",
                    kMbOk | kMbIconExclamation);
            for (auto& other : f.list.items())
                if (other)
                    other->result.reset();
            f.current = nullptr;
            return;
        }
        f.dialog->rules().list().SetFileResult(item->id, item->result->isSucceeded() ? "Completed" : "Failed",
                                               item->result->getMatchCount());
    }
}

void KVTLDoc::RunSourceSearch()
{
    findr::DocumentFindState& f = Find();
    if (!f.sourceView)
        return;
    try {
        f.ownedCurrent = MakeFindObject(findr::kTextInMemory, f.sourceView->Text(), *f.dialog);
        f.current = f.ownedCurrent.get();
        f.current->operate();
        if (f.current->isSucceeded() && f.current->getMatchCount() > 0) {
            f.dialog->view().SetTitle(kirva::fmt::Narrow("Find and Replace: found %d matches",
                                                         f.current->getMatchCount()));
            f.freshResult = true;
            IncrementFRIBasedOnSV();
            if (f.current)
                ShowMatch(f.current->getMatches()[f.current->cursor()]);
        } else {
            f.dialog->view().SetTitle("Find and Replace: no matches found");
            f.ownedCurrent.reset();
            f.current = nullptr;
        }
    } catch (...) {
        f.ownedCurrent.reset();
        f.current = nullptr;
        CKirvaRunTime::Error(L"KVTLDoc::OnEditFind :Fatal exception caught. Find fails. ");
    }
}

// The match's byte range in the object's text, as the view's positions.
void KVTLDoc::ShowMatch(const findr::MatchRange& range)
{
    findr::DocumentFindState& f = Find();
    if (!f.sourceView || !f.current)
        return;
    const std::string& text = f.current->getBuffer();
    f.sourceView->ShowSelection(findr::ByteToUtf16Offset(text, range.first), findr::ByteToUtf16Offset(text, range.second));
}

void KVTLDoc::OnEditFindNext()
{
    findr::DocumentFindState& f = Find();
    if (!m_pFrame || m_pFrame->GetActiveViewIndex() != kViewSource || !f.current) {
        OnEditFind();
        return;
    }
    if (!f.current->isSucceeded() || f.current->getMatchCount() == 0)
        return;
    try {
        IncrementFRIBasedOnSV();
        if (f.current)
            ShowMatch(f.current->getMatches().at(f.current->cursor()));
    } catch (...) {
        if (f.mode == findr::kFindInSource)
            f.ownedCurrent.reset();
        f.current = nullptr;
        CKirvaRunTime::Error(L"KVTLDoc::OnEditFindNext() iterator out of sequence or bad vector.");
    }
}

void KVTLDoc::IncrementFRIBasedOnSV()
{
    findr::DocumentFindState& f = Find();
    if (!f.current || !m_pFrame)
        return;
    try {
        CFindReplace& result = *f.current;
        const findr::MatchList& matches = result.getMatches();
        if (matches.empty()) {
            FindMessage(kNoMatches, kMbOk | kMbIconInformation);
            return;
        }
        if (f.lastStepped != &result) {
            f.lastStepped = &result;
            f.wrapArmed = false;
        }
        if (matches.size() == 1) {
            if (f.wrapArmed)
                FindMessage(kWrapped, kMbOk | kMbIconInformation);
            f.wrapArmed = !f.wrapArmed;
        }
        const int caret = CaretOffset(f.sourceView, result);
        // A new search looks from the caret on, its first match included.
        const bool fresh = std::exchange(f.freshResult, false);
        const std::size_t at = result.cursor();
        if (at < matches.size() && caret > 0) {
            const std::size_t next = MatchFromCaret(matches, fresh ? at : at + 1, caret);
            if (next < matches.size()) {
                result.setCursor(next);
                return;
            }
        } else if (fresh && caret <= 0) {
            result.setCursor(0);
            return;
        }
        result.setCursor(0);
        if (matches.size() >= 2)
            FindMessage(kWrapped, kMbOk | kMbIconInformation);
    } catch (...) {
        CKirvaRunTime::Error(L"KVTLDoc::IncrementFRIBasedOnSV threw an exception.");
    }
}

void KVTLDoc::SelectFRIBasedOnSV()
{
    findr::DocumentFindState& f = Find();
    if (!f.current || !f.sourceView)
        return;
    try {
        CFindReplace& result = *f.current;
        const findr::MatchList& matches = result.getMatches();
        if (matches.empty()) {
            FindMessage(kNoMatches, kMbOk | kMbIconInformation);
            return;
        }
        const int caret = CaretOffset(f.sourceView, result);
        const std::size_t at = result.cursor();
        const std::size_t next = at < matches.size() && caret > 0 ? MatchFromCaret(matches, at, caret) : matches.size();
        if (next < matches.size()) {
            result.setCursor(next);
            ShowMatch(matches[next]);
            return;
        }
        FindMessage(kWrapped, kMbOk | kMbIconInformation);
        result.setCursor(0);
        ShowMatch(matches.front());
    } catch (...) {
        CKirvaRunTime::Error(L"KVTLDoc::SelectFRIBasedOnSV threw an exception.");
    }
}

void KVTLDoc::OnEditReplace(bool all)
{
    findr::DocumentFindState& f = Find();
    if (!m_pFrame || m_pFrame->GetActiveViewIndex() != kViewSource)
        return;
    if (!f.current) {
        OnEditFind();
        return;
    }
    if (!f.dialog || !f.current->isSucceeded() || f.current->getMatchCount() == 0 || !f.sourceView)
        return;
    try {
        CFindReplace& result = *f.current;
        result.setReplaceString(f.dialog->view().ReplaceText());
        bool more = true;
        while (more) {
            const findr::MatchList& matches = result.getMatches();
            if (matches.empty()) {
                more = false;
                break;
            }
            // The range in the view's positions, taken before the text changes.
            const std::size_t at = result.cursor() < matches.size() ? result.cursor() : 0;
            const std::string& text = result.getBuffer();
            const int start = findr::ByteToUtf16Offset(text, matches[at].first);
            const int end = findr::ByteToUtf16Offset(text, matches[at].second);
            findr::MatchRange range;
            if (!result.iterateReplace(range, false)) {
                more = false;
                break;
            }
            f.sourceView->ShowSelection(start, end);
            f.sourceView->ReplaceSelection(result.getReplaceString());
            if (!all)
                break;
        }
        if (!more || result.getMatches().empty()) {
            if (f.mode == findr::kFindInSource) {
                f.ownedCurrent.reset();
                f.dialog->view().SetTitle("Find Replace");
            }
            f.current = nullptr;
        }
    } catch (...) {
        CKirvaRunTime::Error(L"KVTLDoc::OnEditReplace() iterator out of sequence or bad vector.");
    }
}

void KVTLDoc::OnEditReplaceCmd()
{
    OnEditReplace(false);
}

void KVTLDoc::ClearFindSelection()
{
    findr::DocumentFindState& f = Find();
    if (f.showingResult)
        return;
    if (f.mode == findr::kFindInSource)
        f.ownedCurrent.reset();
    f.current = nullptr;
}

void KVTLDoc::ShowFindResult(int id)
{
    findr::DocumentFindState& f = Find();
    if ((f.mode != findr::kFindInSelection && f.mode != findr::kFindGlobal) || (!f.dialog && !f.globalDialog))
        return;
    if (m_pFrame)
        m_pFrame->ActivateView(kViewSource);
    FindItem* item = f.list.Find(id);
    if (!item)
        return;
    if (item->displayUrl.empty()) {
        std::string shown = item->path;
        if (SiteKind() == 2) {
            if (StartsWithNoCase(shown, "file:///"))
                shown.erase(0, 8);
            std::replace(shown.begin(), shown.end(), '\\', '/');
        }
        item->displayUrl = shown;
    }
    const std::string searchText = (f.dialog ? f.dialog : f.globalDialog)->view().FindText();
    f.showingResult = true;
    SetSelectedNode(item->url);
    UpdateAllViews(kHintAll);
    f.showingResult = false;
    // The result's matches stay the current ones (its item owns them).
    if (f.mode == findr::kFindInSource)
        f.ownedCurrent.reset();
    f.current = item->result.get();
    if (f.globalDialog)
        f.globalDialog->Minimize();
    // A find window of its own over the page, with the same search text.
    if (f.dialog)
        CloseFindWindow(false);
    if (findr::IFindWindow* window = OpenFindWindow(false)) {
        window->view().SetText(CDlgFindReplace::kFindEdit, searchText);
        window->rules().SetInViewLayout(!f.sourceView || f.sourceView->IsReadOnly());
    }
    // The list's own window is gone: its page is searched as the source view's.
    if (f.mode == findr::kFindInSelection)
        f.mode = findr::kFindInSource;
}

// ---- global mode ----

void KVTLDoc::OnGlobalFindReplace()
{
    if (Find().globalDialog) {
        PerformGlobalFindReplace(false);
        UpdateAllViews(kHintSource);
        return;
    }
    StartGlobalFindReplace();
}

void KVTLDoc::RunFindReplace(bool findOnly)
{
    if (!Find().globalDialog) {
        StartGlobalFindReplace();
        return;
    }
    PerformGlobalFindReplace(findOnly);
    UpdateAllViews(kHintSource);
}

void KVTLDoc::StartGlobalFindReplace()
{
    findr::DocumentFindState& f = Find();
    CloseFindWindow(true);
    f.stopRequested = false;
    if (!m_ports.messageBox || m_ports.messageBox->Show(kConfirmGlobal, kMbYesNo | kMbIconExclamation) != kIdYes)
        return;
    f.current = nullptr;
    f.list.Clear();
    f.nextId = 0;
    int step = 0;
    const HRESULT hr =
        m_pScanner ? m_pScanner->SelectReportRows(kHtmlPagesReport, {0}, step) : static_cast<HRESULT>(E_POINTER);
    if (FAILED(hr)) {
        static constexpr const wchar_t* kFailures[] = {
            L"pScanner->QueryInterface() failed in KVTLDoc::SetupGlobalFindReplace():\n%s",
            L"IFields::SelectReport() failed in KVTLDoc::SetupGlobalFindReplace():\n%s",
            L"IFields::EnumReset() failed in KVTLDoc::SetupGlobalFindReplace():\n%s"};
        CKirvaRunTime::Error(kFailures[std::clamp(step, 0, 2)], CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
    }
    f.mode = findr::kFindGlobal;
    findr::IFindWindow* window = OpenFindWindow(true);
    if (!window)
        return;
    window->rules().SetGlobalLayout();
    if (SiteKind() == 1 && m_ftp.server.empty())
        window->rules().DisableReplace();
    // The site's HTML pages, many rows an engine call.
    std::vector<std::wstring> urls;
    while (SUCCEEDED(hr) && !f.stopRequested) {
        const HRESULT next = m_pScanner->NextReportRows(kRowsPerCall, urls);
        if (FAILED(next))
            CKirvaRunTime::Error(L"IFields::EnumNext() failed in KVTLDoc::GetNextGlobalFindReplacefile():\n%s",
                                 CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(next)));
        if (next != S_OK)
            break;
        bool ended = false;
        for (const std::wstring& url : urls) {
            if (url.empty()) {
                ended = true;
                break;
            }
            AddFindItem(WideToAnsi(url), false);
        }
        if (ended)
            break;
    }
    f.mode = findr::kFindGlobal;
}

void KVTLDoc::PerformGlobalFindReplace(bool findOnly)
{
    findr::DocumentFindState& f = Find();
    if (!f.globalDialog)
        return;
    CDlgFindReplace& dialog = f.globalDialog->rules();
    try {
        if (f.list.Count() == 0) {
            Message("There are no files to operate on.", kMbOk | kMbIconExclamation);
            return;
        }
        if (f.globalDialog->view().FindText().empty())
            return;
        f.stopRequested = false;
        const int kind = FindFileKind(false);
        if (kind == findr::kTextInMemory)
            dialog.DisableReplace();
        f.current = nullptr;
        std::size_t done = 0;
        auto& items = f.list.items();
        for (; done < items.size() && !f.stopRequested; ++done) {
            f.stopRequested = dialog.IsProgressCancelled();
            if (f.stopRequested)
                break;
            FindItem& item = *items[done];
            const std::string source = kind == findr::kTextInMemory ? GetEngineSource(item.url) : item.path;
            std::unique_ptr<CFindReplace> object = MakeFindObject(kind, source, *f.globalDialog);
            object->operate();
            if (object->isPatternError()) {
                Message("The search pattern contains an error. Please verify it and try again.",
                        kMbOk | kMbIconExclamation);
                dialog.CloseProgress();
                f.stopRequested = false;
                return;
            }
            const int count = object->getMatchCount();
            std::string row;
            if (object->isSucceeded()) {
                if (findOnly) {
                    row = "Find completed";
                } else if (count == 0) {
                    row = "No changes made";
                } else {
                    findr::MatchRange range;
                    object->iterateReplace(range, true);
                    const bool saved = kind == findr::kFtpFile     ? object->putKSFtpBufferToRemoteFile()
                                       : kind == findr::kLocalFile ? object->putbuffertolocalfile()
                                                                   : false;
                    row = saved ? "Find and Replace completed" : "Error: Unable to save";
                }
            } else {
                row = object->isFetchFailed() ? "Could not retrieve file" : "Failed";
            }
            dialog.list().SetFileResult(item.id, row, count);
            dialog.StepProgress();
        }
        if (f.stopRequested)
            for (; done < items.size(); ++done)
                dialog.list().SetFileResult(items[done]->id, "Stopped", 0);
        dialog.CloseProgress();
        f.stopRequested = false;
        if (m_pFrame && m_pFrame->GetActiveViewIndex() == kViewSource && f.sourceView)
            f.sourceView->Reload();
    } catch (...) {
        dialog.CloseProgress();
        f.stopRequested = false;
        CKirvaRunTime::Error(L"An exception was thrown in KVTLDoc::PerformGlobalFindReplace");
    }
}

// ---- editing and scan commands ----

bool KVTLDoc::IsSelectedEditable() const
{
    if (m_selectedNode.empty() || m_selectedProperties.m_nStatus != 1 || m_selectedProperties.m_bIsExternal ||
        m_selectedProperties.m_bIsDirectory)
        return false;
    const auto separator = m_selectedNode.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? m_selectedNode : m_selectedNode.substr(separator + 1);
    return name != "<default>";
}

void KVTLDoc::OnGoToHomePage()
{
    if (!m_pSiteRootUri)
        return;
    SetSelectedNode(WideToAnsi(m_pSiteRootUri->absolute().empty() ? m_pSiteRootUri->original() : m_pSiteRootUri->absolute()));
    UpdateAllViews(kHintAll);
}

bool KVTLDoc::PrepareContinueScan()
{
    if (m_pFrame) {
        m_pFrame->ShowInBrowserView(WideToAnsi(m_params.start_URI));
        m_pFrame->EmptySiteTree();
    }
    if (!m_pScanner || FAILED(m_pScanner->DoContinueScan()))
        return false;
    m_nScanStatus = kScanning;
    return true;
}

}  // namespace kirva::desktop
