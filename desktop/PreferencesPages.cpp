#include "desktop/PreferencesPages.h"

#include "common/db/ComponentPrefs.h"
#include "common/xtree/XTree.h"
#include "common/xtree/XTreeNode.h"
#include "desktop/TextHelpers.h"
#include "platform/core/Format.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>

namespace kirva::desktop {

namespace {

constexpr long kGlobalPreferences = 11;
constexpr const wchar_t* kProxyLevel = L"proxy_detect_level";

class DatabasePreferences final : public IGlobalPreferences
{
public:
    bool Reachable() override
    {
        HRESULT error = 0;
        return CComponentPrefs().canConnect(error);
    }
    bool Read(CXTree& tree) override
    {
        return CComponentPrefs().getPreferences(kGlobalPreferences, L"GLOBAL", tree) == kvtprefs::kOk;
    }
    bool Write(const CXTree& tree) override
    {
        CStdStr text;
        tree.getXML(text, false);
        return CComponentPrefs().setPreferences(kGlobalPreferences, L"GLOBAL", text) == kvtprefs::kOk;
    }
};

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

int Flag(bool on)
{
    return on ? 1 : 0;
}

}  // namespace

IGlobalPreferences& DatabaseGlobalPreferences()
{
    static DatabasePreferences preferences;
    return preferences;
}

// ---- General ----

void CDlgPrefGeneral::OnInitDialog()
{
    proxyLevel = 1;
    if (m_global && m_global->Reachable()) {
        CXTree tree;
        if (m_global->Read(tree)) {
            if (CXTreeNode* level = tree.findFirst(kProxyLevel)) {
                proxyLevel = std::clamp(static_cast<int>(std::wcstol(level->text().c_str(), nullptr, 10)), 0, 2);
            } else {
                // Every later save finds the element.
                CXTreeNode* top = tree.begin() != tree.end() ? &*tree.begin() : tree.ensureRoot();
                top->appendChild(CStdStr(kProxyLevel), CStdStr(L"1"));
                m_global->Write(tree);
            }
        }
    }
    // Read with 0 here while start-up takes 1: a first run shows the box clear.
    showWelcome = GetProfileInt("Settings", "ShowWelcome", 0) != 0;
    useIntegratedBrowser = GetProfileInt("Settings", "UseIntegratedBrowser") != 0;
    useIntegratedBrowserForReports = GetProfileInt("Settings", "UseIntegratedBrowserForReports") != 0;
    modified = false;
}

std::string CDlgPrefGeneral::OnApply()
{
    std::string warning;
    if (m_global && m_global->Reachable()) {
        CXTree tree;
        CXTreeNode* level = m_global->Read(tree) ? tree.findFirst(kProxyLevel) : nullptr;
        if (level) {
            level->setText(CStdStr(std::to_wstring(proxyLevel)));
            if (!m_global->Write(tree))
                warning = "An error occured saving the proxy detection level.";
        } else {
            warning = "An error occured saving the proxy detection level.";
        }
    }
    WriteProfileInt("Settings", "ShowWelcome", Flag(showWelcome));
    WriteProfileInt("Settings", "UseIntegratedBrowser", Flag(useIntegratedBrowser));
    WriteProfileInt("Settings", "UseIntegratedBrowserForReports", Flag(useIntegratedBrowserForReports));
    if (setIntegratedBrowser)
        setIntegratedBrowser(useIntegratedBrowser);
    modified = false;
    return warning;
}

// ---- View Options ----

void CDlgPrefViewOptions::OnInitDialog(int field)
{
    m_read = ReportOptions::Read();
    values = {m_read.templateFolder, m_read.imagesFolder, m_read.reportRootPage, m_read.settingsStyleSheet,
              m_read.propertiesStyleSheet};
    focusField = field >= 0 && field < 5 ? field : 0;
    modified = true;
}

std::optional<PrefsRefusal> CDlgPrefViewOptions::Validate() const
{
    for (std::size_t n = 0; n < values.size(); ++n)
        if (values[n].empty())
            return PrefsRefusal{kPrefsViewOptions, kFieldIds[n], "Path cannot be empty."};
    if (!Exists(values[0]))
        return PrefsRefusal{kPrefsViewOptions, kFieldIds[0], "Path does not exist."};
    const bool address = StartsWith(values[1], "http://") || StartsWith(values[1], "file:///");
    if (!address && !Exists(values[1]))
        return PrefsRefusal{kPrefsViewOptions, kFieldIds[1], "Path does not exist."};
    if (!Exists(values[3]))
        return PrefsRefusal{kPrefsViewOptions, kFieldIds[3], "Enter scan settings file path (xsl)."};
    if (!Exists(values[4]))
        return PrefsRefusal{kPrefsViewOptions, kFieldIds[4], "Enter scan properties file path (xsl)."};
    return std::nullopt;
}

bool CDlgPrefViewOptions::OnApply(ReportOptions* documentCopy)
{
    ReportOptions options = m_read;
    options.templateFolder = values[0];
    options.imagesFolder = values[1];
    options.reportRootPage = values[2];
    options.settingsStyleSheet = values[3];
    options.propertiesStyleSheet = values[4];
    const bool written = options.Write();
    if (documentCopy) {
        documentCopy->templateFolder = options.templateFolder;
        documentCopy->imagesFolder = options.imagesFolder;
        documentCopy->reportRootPage = options.reportRootPage;
        documentCopy->settingsStyleSheet = options.settingsStyleSheet;
        documentCopy->propertiesStyleSheet = options.propertiesStyleSheet;
    }
    m_read = options;
    modified = false;
    return written;
}

// ---- File Locations ----

void CDlgPrefFileLocations::OnInitDialog()
{
    useDefaultHtmlEditor = GetProfileInt("Settings", "UseDefaultHtmlEditor") != 0;
    htmlEditor = GetProfileString("Settings", "HtmlEditor");
    useDefaultImageEditor = GetProfileInt("Settings", "UseDefaultImageEditor") != 0;
    imageEditor = GetProfileString("Settings", "ImageEditor");
    useMapi = GetProfileInt("Settings", "UseMapi") != 0;
    mailReader = GetProfileString("Settings", "MailReader");
    modified = true;
}

std::optional<PrefsRefusal> CDlgPrefFileLocations::Validate() const
{
    if (!htmlEditor.empty() && !useDefaultHtmlEditor && !Exists(htmlEditor))
        return PrefsRefusal{kPrefsFileLocationsPage, kIdHtmlEditor,
                            fmt::Narrow("The HTML editor '%s' does not exist.", htmlEditor)};
    if (!imageEditor.empty() && !useDefaultImageEditor && !Exists(imageEditor))
        return PrefsRefusal{kPrefsFileLocationsPage, kIdImageEditor,
                            fmt::Narrow("The image editor '%s' does not exist.", imageEditor)};
    if (!useMapi && !mailReader.empty() && !Exists(mailReader))
        return PrefsRefusal{kPrefsFileLocationsPage, kIdMailReader,
                            fmt::Narrow("The e-mail program '%s' does not exist.", mailReader)};
    return std::nullopt;
}

bool CDlgPrefFileLocations::OnApply()
{
    bool ok = WriteProfileInt("Settings", "UseDefaultHtmlEditor", Flag(useDefaultHtmlEditor));
    ok = WriteProfileString("Settings", "HtmlEditor", htmlEditor) && ok;
    ok = WriteProfileInt("Settings", "UseDefaultImageEditor", Flag(useDefaultImageEditor)) && ok;
    ok = WriteProfileString("Settings", "ImageEditor", imageEditor) && ok;
    ok = WriteProfileInt("Settings", "UseMapi", Flag(useMapi)) && ok;
    ok = WriteProfileString("Settings", "MailReader", mailReader) && ok;
    modified = false;
    return ok;
}

// ---- Messages ----

void CDlgPrefMessages::OnInitDialog()
{
    stopWarning = GetProfileInt("Settings", "StopWarning", 1) != 0;
    stopGenerateReportWarning = GetProfileInt("Settings", "StopGenerateReportAfterStopWarning", 1) != 0;
    modified = false;
}

bool CDlgPrefMessages::OnApply()
{
    bool ok = WriteProfileInt("Settings", "StopWarning", Flag(stopWarning));
    ok = WriteProfileInt("Settings", "StopGenerateReportAfterStopWarning", Flag(stopGenerateReportWarning)) && ok;
    modified = false;
    return ok;
}

// ---- the sheet ----

void CPreferencesSheet::Load(int page, int field)
{
    startPage = page >= 0 && page <= kPrefsMessagesPage ? page : 0;
    general.OnInitDialog();
    viewOptions.OnInitDialog(startPage == kPrefsViewOptions ? field : 0);
    fileLocations.OnInitDialog();
    messages.OnInitDialog();
}

std::optional<PrefsRefusal> CPreferencesSheet::Apply(ReportOptions* documentCopy)
{
    m_warning.clear();
    if (auto refusal = viewOptions.Validate())
        return refusal;
    if (auto refusal = fileLocations.Validate())
        return refusal;
    m_warning = general.OnApply();
    viewOptions.OnApply(documentCopy);
    fileLocations.OnApply();
    messages.OnApply();
    return std::nullopt;
}

}  // namespace kirva::desktop
