#include "desktop/PeripheryDialogs.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/Ports.h"
#include "desktop/ProgramSettings.h"
#include "desktop/ResourceTypes.h"
#include "desktop/TextHelpers.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <ctime>
#include <filesystem>
#include <fstream>

namespace kirva::desktop {

namespace {

std::string Narrow(const std::wstring& text)
{
    return WideToUtf8(text);
}

}  // namespace

// ---- Welcome ----

std::string TipsFilePath()
{
    // The maker's word and "tips.txt".
    return kernel::InstallDataFolder() + "/" + std::string("kirva") + "tips.txt";
}

CDlgWelcome::CDlgWelcome(std::string tipsFile) : m_tipsFile(tipsFile.empty() ? TipsFilePath() : std::move(tipsFile))
{
}

void CDlgWelcome::OnInitDialog()
{
    showAtStartup = GetProfileInt("Settings", "ShowWelcome") != 0;
    LoadTip();
}

void CDlgWelcome::LoadTip()
{
    const int consumed = GetProfileInt("Tip", "FilePos");
    std::ifstream in(m_tipsFile);
    if (!in) {
        tip = kNoTipsFile;
        return;
    }
    std::string line;
    for (int n = 0; n < consumed && std::getline(in, line); ++n) {
    }
    int stored = consumed + 1;
    if (!std::getline(in, line)) {
        // Past the last tip: the first one, and the next opening starts over.
        in.clear();
        in.seekg(0);
        if (!std::getline(in, line))
            line.clear();
        stored = 0;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    tip = line;
    WriteProfileInt("Tip", "FilePos", stored);
}

void CDlgWelcome::OnOK()
{
    WriteProfileInt("Settings", "ShowWelcome", showAtStartup ? 1 : 0);
}

// ---- resource properties ----

std::string LoadTimeText(double seconds)
{
    if (seconds == 0)
        return "N/A";
    if (seconds < 60)
        return fmt::Narrow("%.2f seconds", seconds);
    const int minutes = static_cast<int>(seconds) / 60;
    const int rest = static_cast<int>(seconds - minutes * 60);
    std::string text = minutes == 1 ? fmt::Narrow("1 minute and %d seconds", rest)
                                    : fmt::Narrow("%d minutes and %d seconds", minutes, rest);
    if (rest == 1)
        text.pop_back();
    return text;
}

std::string HttpCodeText(unsigned long code, unsigned long reason)
{
    if (code != 0)
        return std::to_string(code);
    switch (reason) {
    case 1: return "Request timed out";
    case 3: return "Data read timed out";
    case 2: return "Unable to connect to server";
    default: return "N/A";
    }
}

std::string PropertiesTimeText(long time)
{
    if (time < 1)
        return "N/A";
    const std::time_t when = static_cast<std::time_t>(time);
    std::tm local{};
    if (!::localtime_r(&when, &local))
        return "N/A";
    char text[96] = {};
    const std::size_t length = std::strftime(text, sizeof text, "%x %X", &local);
    return length ? std::string(text, length) : std::string("N/A");
}

namespace {

// "%s (%s bytes)": the size in units and as a number with separators.
std::string SizeText(unsigned long bytes)
{
    return FormatByteSize(static_cast<double>(bytes)) + " (" + FormatThousandsUnsigned(static_cast<unsigned>(bytes)) +
           " bytes)";
}

}  // namespace

ResourcePropertiesSheet::ResourcePropertiesSheet(const tagFileProperties& record, const std::string& selectedUrl,
                                                 const std::string& propertiesPath, int siteKind)
    : m_record(record), m_selectedUrl(selectedUrl), m_propertiesPath(propertiesPath), m_siteKind(siteKind)
{
}

PropertiesGeneralPage ResourcePropertiesSheet::General() const
{
    const tagFileProperties& r = m_record;
    const bool folder = r.m_nFileType == kFolderType;
    PropertiesGeneralPage page;
    if (r.m_bIsExternal)
        page.imageIndex = GetResourceImageIndex(r.m_nFileType, r.m_nStatus);
    else if (r.m_nStatus != 0)
        page.imageIndex = GetResourceKindImageIndex(r.m_nFileType);

    std::string text = folder ? m_propertiesPath : m_selectedUrl;
    if (folder && !text.empty())
        text.pop_back();
    // The name is the last part; a query stays with it.
    const std::size_t query = text.find('?');
    const std::size_t slash = text.rfind('/', query == std::string::npos ? std::string::npos : query);
    std::string location = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (StartsWithNoCase(location, "http://") && !name.empty() && folder) {
        location += name + "/";
        name.clear();
    }
    if (name.empty()) {
        name = r.m_bIsExternal ? "Default Document" : "Home Directory";
        if (!StartsWithNoCase(location, "http"))
            location = Narrow(r.m_strHomeDirectory);
    }
    page.location = location;
    page.name = name;
    page.type = Narrow(GetResourceTypeText(r.m_nFileType));

    if (folder) {
        page.size = SizeText(r.m_lDirSize);
        page.sizeLabel = "Contains:";
        page.sizeOnDisk = FormatThousands(r.m_sNumFilesInFolder) + " files, " + FormatThousands(r.m_sNumSubFolders) +
                          " folders";
        page.httpRowsShown = false;
    } else {
        page.size = r.m_lLength ? SizeText(r.m_lLength) : "N/A";
        page.sizeLabel = "Size on disk:";
        page.sizeOnDisk = r.m_lTotalSize > 0 ? SizeText(static_cast<unsigned long>(r.m_lTotalSize)) : "N/A";
    }
    page.httpCode = HttpCodeText(r.m_lReturnCode, r.m_lReasonUnableToConnect);
    page.loadTime = LoadTimeText(r.m_d288Speed);
    page.redirectedFrom = Narrow(r.m_sRedirectionData);
    page.created = PropertiesTimeText(r.m_lDateCreated);
    page.modified = PropertiesTimeText(r.m_lDateModified);
    page.attributesEnabled = m_siteKind == 2 && r.m_nStatus != 0 && !r.m_bIsExternal;
    if (page.attributesEnabled) {
        page.readOnly = (r.m_nAttributes & 0x1) != 0;
        page.hidden = (r.m_nAttributes & 0x2) != 0;
        page.system = (r.m_nAttributes & 0x4) != 0;
        page.archive = (r.m_nAttributes & 0x20) != 0;
    }
    return page;
}

PropertiesHtmlPage ResourcePropertiesSheet::Html() const
{
    PropertiesHtmlPage page;
    page.inboundLinks = std::to_string(m_record.m_lInboundLinks);
    page.outboundLinks = std::to_string(m_record.m_lOutboundLinks);
    page.externalLinks = std::to_string(m_record.m_lExternalboundLinks);
    page.author = m_record.m_sAuthor.empty() ? "N/A" : Narrow(m_record.m_sAuthor);
    page.generator = m_record.m_sGenerator.empty() ? "N/A" : Narrow(m_record.m_sGenerator);
    page.metaData = Narrow(m_record.m_sMetaData);
    return page;
}

// ---- About and help ----

bool CStaticLink::Open(ILauncher* launcher)
{
    if (!launcher || !launcher->Open(m_target, "open", "")) {
        CKirvaRunTime::Trace(1, L"*** WARNING: CStaticLink: unable to execute file %s\n", AnsiToWide(m_target));
        return false;
    }
    visited = true;
    return true;
}

std::string ProgramVersion()
{
#ifdef KIRVA_VERSION
    return KIRVA_VERSION;
#else
    return "7.0";
#endif
}

AboutBox::AboutBox()
    : version("Version " + ProgramVersion()),
      web("www.kirva-software.example", GetProfileString("Settings", "WebPage")),
      mail("support@kirva-software.example", "mailto:support@kirva-software.example")
{
}

const char* const kCommandLineHelpText =
    "KIRVAVantrel701 [options] [settings.xprm | sitemap.xkvt]\r\n"
    "\r\n"
    "/scan:<settings.xprm>      scan the site of the settings file, then close\r\n"
    "/savemap:<sitemap.xkvt>    keep the scan's site map in this file\r\n"
    "/report:<file>             write a report of the scan to this file\r\n"
    "/type:<n>                  the report: 1 the site's properties (XML),\r\n"
    "                           2 the summary, 3 the site map as XML\r\n"
    "/script:<script.xml>       run the scans of a scan script\r\n"
    "/baseline:<a.xkvt> /compare:<b.xkvt>\r\n"
    "                           compare two site maps\r\n"
    "/opensitemap:<sitemap.xkvt>\r\n"
    "                           open a saved site map\r\n"
    "/showproblems              show the List View's problems first\r\n"
    "/tescodes                  exit code 1 when the scan found no problems\r\n"
    "/nodialog                  do not show the Scan Parameters at start-up\r\n"
    "/nogui                     no window (with /scan: or /script:)\r\n"
    "/?                         this text\r\n"
    "\r\n"
    "A scan script:\r\n"
    "\r\n"
    "<scan_script showreport=\"0\" shutdown=\"1\">\r\n"
    "  <scan_script_entry>\r\n"
    "    <xprm>/home/me/sites/shop.xprm</xprm>\r\n"
    "    <map>/home/me/sites/shop.xkvt</map>\r\n"
    "    <report type=\"1\">/home/me/reports/shop.xml</report>\r\n"
    "  </scan_script_entry>\r\n"
    "  <scan_script_entry>\r\n"
    "    <xprm>/home/me/sites/news.xprm</xprm>\r\n"
    "  </scan_script_entry>\r\n"
    "</scan_script>\r\n";

int HelpTopicOfView(int view)
{
    // The views' topics follow the frame's own (0x20000 + the view's resource).
    static constexpr int kTopics[] = {0x20081, 0x20082, 0x20083, 0x20084, 0x20085, 0x20086, 0x20087};
    return view >= 0 && view < 7 ? kTopics[view] : 0x20000;
}

std::string HelpTopicPage(int topic)
{
    const std::string page = kernel::InstallDataFolder() + "/help/" + std::to_string(topic) + ".html";
    std::error_code ec;
    return std::filesystem::is_regular_file(page, ec) ? page : std::string();
}

bool ShowHelpTopic(int topic, ILauncher* launcher)
{
    // Help on help, and the framework's own ids, is not asked for.
    if (topic < 0)
        return false;
    const std::string page = HelpTopicPage(topic);
    if (page.empty()) {
        CKirvaRunTime::Trace(1, L"No help page for topic %d", topic);
        return false;
    }
    return launcher && launcher->Open(page, "open", "");
}

}  // namespace kirva::desktop
