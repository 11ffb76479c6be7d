// The Corvisk page: the browser scripts of a scan, one per start URL, that the
// engine plays to reach what only active content reveals. A script is
// recorded through the recorder program, listed, played back through the
// script player to check it, and removed; the scripts are kept as the
// "CCorviskScripts" element of the settings' extended settings.
#pragma once

#include "common/xtree/XTree.h"
#include "scanner/PlayerInterfaces.h"
#include "xparam/RecorderLaunch.h"
#include "xparam/XparamPage.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace xparam {

namespace corvisk_id {
constexpr int kDescription = 42;
constexpr int kList = 410;
constexpr int kVerifyUrls = 404;
constexpr int kUseHashing = 405;
constexpr int kOptionsGroup = 1404;
constexpr int kRecord = 407;
constexpr int kPreview = 408;
constexpr int kRemove = 23;
constexpr int kHelp = 409;
constexpr int kStatus = 370;
}  // namespace corvisk_id

// The page's strings.
inline constexpr const wchar_t* kTextDescriptionColumn = L"Description";             // 177
inline constexpr const wchar_t* kTextUrlColumn = L"URL Corvisk Applies To";           // 161
inline constexpr const wchar_t* kTextFillDescription = L"please fill in the description field first";  // 178
inline constexpr const wchar_t* kTextInvalidScript = L"invalid script was recorded";  // 179
inline constexpr const wchar_t* kTextSelectItem = L"an item must be selected";        // 182
inline constexpr const wchar_t* kTextSinkFailed = L"CreateInstance of Playback sink failed";  // 183
inline constexpr const wchar_t* kTextEnterDescription = L"enter description now for ";       // 184
inline constexpr unsigned long kCorviskHelpContext = 135183;

class CCorviskScripts final : public CXparamPage
{
public:
    // One row of the list: the package's name and the URL it applies to.
    struct Row
    {
        std::wstring description;
        std::wstring url;
    };
    // Records a script as the recorder launch does (tests put their own in).
    using Recorder = std::function<bool(const std::wstring& url, DWORD options, const std::wstring& name,
                                        const std::wstring& session, std::wstring& script, std::wstring& error)>;

    CCorviskScripts(XparamDlg& sheet, CStartupParms2& params);
    ~CCorviskScripts() override;
    void OnCommand(int id, Notify notify) override;
    // The URL to record when the sheet opens on this page.
    void SetSelectedPage(const std::wstring& text) override;

    const std::vector<Row>& rows() const { return m_rows; }
    int selectedRow() const { return m_selected; }
    void SelectRow(int row) { m_selected = row; }
    DWORD options() const { return m_nOptions; }
    const CXTree& scripts() const { return m_docScripts; }
    const std::wstring& recorded() const { return m_strRecorded; }
    bool previewRunning() const { return m_pPlayback != nullptr; }

    // The launch's wait calls `pump` between its short waits; `busy` is told
    // before (true) and after (false) a recording.
    void SetRecordingHooks(std::function<void()> pump, std::function<void(bool)> busy);
    // Null puts the recorder launch back.
    void SetRecorder(Recorder recorder);

    void OnRecord();
    void OnPreview();
    void OnRemove();
    void OnItemActivate();

    // What the preview's sink posts: the run's end and a status text.
    void OnPreviewDone();
    void OnPreviewStatus(const std::wstring& text);

    // The page as the preview's sink reaches it: cut when the page goes.
    struct Link
    {
        std::mutex lock;
        CCorviskScripts* page = nullptr;
    };

protected:
    void OnInitDialog() override;
    bool DoDataExchange(bool save) override;

private:
    void FillList();
    CXTreeNode* FindSelectedScript();
    CXTreeNode* ScriptsElement(bool create);
    void EnableScriptButtons(bool on);
    void EndPreview();
    std::wstring StartUrl() const;

    std::wstring m_strRecorded;
    std::wstring m_strPresetUrl;
    kirva::com::ComPtr<IPlayBackMain> m_pPlayback;
    kirva::com::ComPtr<IKIRVAScriptable> m_pScriptable;
    std::vector<Row> m_rows;
    int m_selected = -1;
    std::wstring m_strDescription;
    DWORD m_nOptions = 0x44;
    CXTree m_docScripts;
    bool m_bChanged = false;
    DWORD m_dwSinkCookie = 0;
    std::shared_ptr<Link> m_link;
    Recorder m_recorder;
    std::function<void()> m_pump;
    std::function<void(bool)> m_busy;
};

}  // namespace xparam
