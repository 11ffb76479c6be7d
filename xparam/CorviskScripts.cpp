#include "xparam/CorviskScripts.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/Entities.h"
#include "platform/com/Com.h"
#include "platform/xml/Xml.h"
#include "scanner/PlayerInterfaces.h"
#include "xparam/XparamApp.h"
#include "xparam/XparamDlg.h"

namespace xparam {

using namespace corvisk_id;

namespace {

constexpr DWORD kRecordCategory = 128;
constexpr DWORD kSinkCategory = 16;
constexpr DWORD kVerifyUrlsBit = 0x01;
constexpr DWORD kHashingBit = 0x04;
constexpr DWORD kMouseOversBit = 0x08;
constexpr const wchar_t* kTextRecordingFailed = L"The recording could not be completed.";

// The URL a package applies to: its first "BROWSETO" step's reference.
std::wstring PackageUrl(CXTreeNode* package, bool* hasStep = nullptr)
{
    const CXTreeNode* step = CXTree::findChild(package, L"BROWSETO");
    if (hasStep)
        *hasStep = step != nullptr;
    return step ? std::wstring(step->getAttribute(L"URLREFERENCE")) : std::wstring();
}

// The text of the first element of that name below `top`, or the default.
std::wstring Word(CXTreeNode* top, const wchar_t* name, const wchar_t* fallback)
{
    const CXTreeNode* node = CXTree::findChild(top, name);
    return node ? std::wstring(node->text()) : std::wstring(fallback);
}

// The player's events: the end of the run and status texts, posted to the
// page's thread.
class CPlaybackSink final : public kirva::com::ComObject<kirva::com::NoLateBinding<IKIRVAScriptableSink>>
{
public:
    CPlaybackSink(std::shared_ptr<CCorviskScripts::Link> link, XparamDlg& sheet) : m_link(std::move(link)), m_sheet(sheet)
    {
    }
    HRESULT OnEvent(const BSTR& record) override
    {
        try {
            int code = 0;
            CStdStr text;
            if (!ParseEventXml(record, code, text))
                return S_OK;
            CKirvaRunTime::Trace(kSinkCategory, L"SendEvent() recieved code: %d and message: %s", code, text);
            std::lock_guard guard(m_link->lock);
            if (!m_link->page)
                return S_OK;
            auto link = m_link;
            m_sheet.PostCall([link, code, message = std::wstring(text)] {
                // The page goes on its own thread only, the one this runs on.
                CCorviskScripts* page = nullptr;
                {
                    std::lock_guard inner(link->lock);
                    page = link->page;
                }
                if (!page)
                    return;
                if (code == 3)
                    page->OnPreviewDone();
                else
                    page->OnPreviewStatus(message);
            });
        } catch (...) {
            CKirvaRunTime::Warning(kSinkCategory, L"SendEvent() thew an exception");
        }
        return S_OK;
    }

private:
    std::shared_ptr<CCorviskScripts::Link> m_link;
    XparamDlg& m_sheet;
};

}  // namespace

CCorviskScripts::CCorviskScripts(XparamDlg& sheet, CStartupParms2& params)
    : CXparamPage(401, L"Corvisk", sheet, params), m_link(std::make_shared<Link>())
{
    m_link->page = this;
    auto& c = m_controls;
    c.add(kDescription, ControlKind::Edit);
    c.add(kList, ControlKind::Static);
    c.add(kOptionsGroup, ControlKind::Static, L"Recording options");
    c.add(kVerifyUrls, ControlKind::CheckBox, L"Verify URLs");
    c.add(kUseHashing, ControlKind::CheckBox, L"Use hashing");
    c.add(kRecord, ControlKind::Button, L"Record");
    c.add(kPreview, ControlKind::Button, L"Preview");
    c.add(kRemove, ControlKind::Button, L"Remove");
    c.add(kHelp, ControlKind::Button, L"Help");
    c.add(kStatus, ControlKind::Static);
    SetRecorder(nullptr);
}

void CCorviskScripts::SetRecorder(Recorder recorder)
{
    if (recorder) {
        m_recorder = std::move(recorder);
        return;
    }
    m_recorder = [this](const std::wstring& url, DWORD options, const std::wstring& name, const std::wstring& session,
                        std::wstring& script, std::wstring& error) {
        RecorderLaunchOptions launch;
        launch.pump = m_pump;
        return KIRVA_Recorder(url, options, name, session, script, error, launch);
    };
}

CCorviskScripts::~CCorviskScripts()
{
    {
        std::lock_guard guard(m_link->lock);
        m_link->page = nullptr;
    }
    EndPreview();
}

void CCorviskScripts::SetSelectedPage(const std::wstring& text)
{
    CXparamPage::SetSelectedPage(text);
    m_strPresetUrl = text;
}

void CCorviskScripts::SetRecordingHooks(std::function<void()> pump, std::function<void(bool)> busy)
{
    m_pump = std::move(pump);
    m_busy = std::move(busy);
}

std::wstring CCorviskScripts::StartUrl() const
{
    return m_strPresetUrl.empty() ? std::wstring(m_params->start_URI) : m_strPresetUrl;
}

void CCorviskScripts::EnableScriptButtons(bool on)
{
    m_controls.enable(kRemove, on);
    m_controls.enable(kPreview, on);
}

CXTreeNode* CCorviskScripts::ScriptsElement(bool create)
{
    CXTreeNode* scripts = CXTree::findChild(m_docScripts.root(), L"CCorviskScripts");
    if (!scripts && create)
        scripts = m_docScripts.insertElement(L"CCorviskScripts", L"", m_docScripts.ensureRoot(), true);
    return scripts;
}

void CCorviskScripts::OnInitDialog()
{
    UpdateData(false);
    auto& c = m_controls;
    m_nOptions = 0x44;
    CXTree& extended = m_params->extended_settings;
    if (CXTreeNode* stored = CXTree::findChild(extended.root(), L"CCorviskScripts")) {
        m_docScripts.clear();
        extended.copySubtree(stored, m_docScripts);
        FillList();
        if (Word(extended.root(), L"warnonurlvalidation", L"yes") == L"yes")
            m_nOptions |= kVerifyUrlsBit;
        else
            c.setCheck(kVerifyUrls, 1);
        if (Word(extended.root(), L"usehashing", L"yes") == L"yes") {
            c.setCheck(kUseHashing, 1);
            m_nOptions |= kHashingBit;
        } else {
            m_nOptions &= ~kHashingBit;
        }
        if (Word(extended.root(), L"GenMouseOvers", L"no") == L"yes")
            m_nOptions |= kMouseOversBit;
    } else {
        c.setCheck(kVerifyUrls, 1);
        c.setCheck(kUseHashing, 1);
        EnableScriptButtons(false);
    }
    c.setText(kDescription, std::wstring(kTextEnterDescription) + L" " + StartUrl());
}

bool CCorviskScripts::DoDataExchange(bool save)
{
    if (!save || !m_bChanged)
        return true;
    CXTree& extended = m_params->extended_settings;
    CXTreeNode* top = CXTree::findChild(extended.root(), L"extended_settings", nullptr, nullptr, nullptr, true);
    if (!top)
        top = extended.insertElement(L"extended_settings", L"", extended.ensureRoot(), true);
    while (CXTreeNode* old = CXTree::findChild(extended.root(), L"CCorviskScripts"))
        extended.unlinkNode(old);
    if (CXTreeNode* scripts = ScriptsElement(false))
        m_docScripts.copySubtreeInto(scripts, extended, top, true);
    m_bChanged = false;
    return true;
}

void CCorviskScripts::FillList()
{
    m_rows.clear();
    m_selected = -1;
    CXTreeNode* scripts = ScriptsElement(false);
    for (CXTreeNode* package = scripts ? scripts->firstChild() : nullptr; package; package = package->nextSibling()) {
        if (!package->isNamed(L"Package"))
            continue;
        const std::wstring url = PackageUrl(package);
        const CXTreeNode* name = CXTree::findChild(package, L"PackageName");
        if (!url.empty() && name)
            m_rows.push_back({name->text(), url});
    }
}

CXTreeNode* CCorviskScripts::FindSelectedScript()
{
    if (m_selected < 0 || m_selected >= static_cast<int>(m_rows.size())) {
        ShowMessage(m_sheet.ui(), kTextSelectItem, kMbOk);
        return nullptr;
    }
    const std::wstring& url = m_rows[m_selected].url;
    CXTreeNode* scripts = ScriptsElement(false);
    for (CXTreeNode* package = scripts ? scripts->firstChild() : nullptr; package; package = package->nextSibling())
        if (package->isNamed(L"Package") && PackageUrl(package) == url)
            return package;
    return nullptr;
}

void CCorviskScripts::OnCommand(int id, Notify notify)
{
    if (id == kList && notify == Notify::SelChange) {
        OnItemActivate();
        return;
    }
    if (notify != Notify::Clicked)
        return;
    switch (id) {
    case kRecord:
        OnRecord();
        break;
    case kPreview:
        OnPreview();
        break;
    case kRemove:
        OnRemove();
        break;
    case kHelp:
        m_sheet.ui().Help(kCorviskHelpContext);
        break;
    case kVerifyUrls:
        m_nOptions ^= kVerifyUrlsBit;
        break;
    case kUseHashing:
        m_nOptions ^= kHashingBit;
        break;
    default:
        break;
    }
}

void CCorviskScripts::OnRecord()
{
    CKirvaRunTime::Trace(kRecordCategory, L"CCorviskScripts::OnBnClickedRecordscript()");
    m_strDescription = m_controls.text(kDescription);
    if (m_strDescription.empty()) {
        ShowMessage(m_sheet.ui(), kTextFillDescription, kMbOk);
        m_controls.focus(kDescription);
        return;
    }
    std::wstring error;
    if (m_busy)
        m_busy(true);
    const bool recorded = m_recorder(StartUrl(), m_nOptions, m_strDescription, L"", m_strRecorded, error);
    if (m_busy)
        m_busy(false);
    if (!recorded) {
        ShowMessage(m_sheet.ui(), error.empty() ? kTextRecordingFailed : error, kMbOk);
        return;
    }
    if (!m_strRecorded.empty())
        m_bChanged = true;

    CXTree recording;
    kirva::xml::XmlDocument wellFormed;
    if (!wellFormed.loadXml(m_strRecorded) || !recording.parse(m_strRecorded)) {
        CKirvaRunTime::Trace(kRecordCategory, L"FindStartingUrlFromScript .. bad XML found");
        ShowMessage(m_sheet.ui(), kTextInvalidScript, kMbOk);
        return;
    }
    bool hasStep = false;
    const std::wstring startUrl = PackageUrl(recording.root(), &hasStep);
    CXTreeNode* package = recording.root() ? recording.root()->firstChild() : nullptr;
    if (!hasStep || startUrl.empty() || !package) {
        ShowMessage(m_sheet.ui(), kTextInvalidScript, kMbOk);
        return;
    }
    CXTreeNode* scripts = ScriptsElement(true);
    for (CXTreeNode* old = scripts->firstChild(); old;) {
        CXTreeNode* next = old->nextSibling();
        if (old->isNamed(L"Package")) {
            bool oldHasStep = false;
            const std::wstring oldUrl = PackageUrl(old, &oldHasStep);
            if (!oldHasStep) {
                m_docScripts.unlinkNode(old);
            } else if (oldUrl == startUrl || oldUrl.empty()) {
                m_docScripts.unlinkNode(old);
                break;
            }
        }
        old = next;
    }
    recording.copySubtreeInto(package, m_docScripts, scripts, true);
    FillList();
    EnableScriptButtons(true);
}

void CCorviskScripts::OnRemove()
{
    CXTreeNode* package = FindSelectedScript();
    if (!package)
        return;
    m_rows.erase(m_rows.begin() + m_selected);
    m_selected = -1;
    m_docScripts.unlinkNode(package);
    if (m_rows.empty())
        EnableScriptButtons(false);
    m_bChanged = true;
}

void CCorviskScripts::OnItemActivate()
{
    CXTreeNode* package = FindSelectedScript();
    if (!package)
        return;
    m_controls.setCheck(kVerifyUrls, Word(package, L"warnonurlvalidation", L"yes") == L"yes" ? 0 : 1);
    m_controls.setCheck(kUseHashing, Word(package, L"usehashing", L"yes") == L"yes" ? 1 : 0);
}

void CCorviskScripts::OnPreview()
{
    CXTreeNode* package = FindSelectedScript();
    if (!package)
        return;
    // One preview at a time: an earlier one is let go first.
    EndPreview();
    if (FAILED(kirva::com::CreateInstance(player_identity::kClassId, CLSCTX_ALL, m_pPlayback)) || !m_pPlayback ||
        FAILED(m_pPlayback->QueryInterface(IKIRVAScriptable::iid, m_pScriptable.putVoid())) || !m_pScriptable) {
        m_pScriptable.reset();
        m_pPlayback.reset();
        return;
    }
    CXTree copy;
    m_docScripts.copySubtree(package, copy);
    CStdStr text;
    copy.getXML(text, false);

    kirva::com::ComPtr<CPlaybackSink> sink;
    try {
        sink = kirva::com::MakeComObject<CPlaybackSink>(m_link, m_sheet);
    } catch (...) {
    }
    if (!sink) {
        ShowMessage(m_sheet.ui(), kTextSinkFailed, kMbOk);
        return;
    }
    kirva::com::ComPtr<IConnectionPointContainer> container;
    kirva::com::ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(m_pPlayback->QueryInterface(IConnectionPointContainer::iid, container.putVoid())) && container &&
        SUCCEEDED(container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put())) && point)
        point->Advise(static_cast<IKIRVAScriptableSink*>(sink.get()), &m_dwSinkCookie);
    VARIANT_BOOL ok = VARIANT_FALSE;
    m_pScriptable->Start(text, 0, &ok);
}

void CCorviskScripts::EndPreview()
{
    if (m_pPlayback && m_dwSinkCookie) {
        kirva::com::ComPtr<IConnectionPointContainer> container;
        kirva::com::ComPtr<IConnectionPoint> point;
        if (SUCCEEDED(m_pPlayback->QueryInterface(IConnectionPointContainer::iid, container.putVoid())) && container &&
            SUCCEEDED(container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put())) && point)
            point->Unadvise(m_dwSinkCookie);
    }
    m_dwSinkCookie = 0;
    m_pScriptable.reset();
    m_pPlayback.reset();
}

void CCorviskScripts::OnPreviewDone() { EndPreview(); }

void CCorviskScripts::OnPreviewStatus(const std::wstring& text) { m_controls.at(kStatus).caption = text; }

}  // namespace xparam
