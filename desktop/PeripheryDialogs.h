// The small windows of the program without their widgets: the Welcome dialog
// with the tip of the day, the two pages of a resource's properties, the
// About box and its links, the command-line help and the help topics.
#pragma once

#include "adaptor/AdaptorInterfaces.h"

#include <string>

namespace kirva::desktop {

class ILauncher;

// ---- Welcome ----

class CDlgWelcome
{
public:
    static constexpr const char* kCaption = "Welcome to KIRVA Vantrel";
    static constexpr const char* kGreeting =
        "Welcome to KIRVA Vantrel, the premier testing solution for Internet and intranet Web sites.";
    static constexpr const char* kShowText = "&Show this screen when KIRVA Vantrel starts.";
    static constexpr const char* kNoTipsFile = "Tips file does not exist in the prescribed directory\n";

    // `tipsFile` empty: the install data's kirvatips.txt.
    explicit CDlgWelcome(std::string tipsFile = {});
    void OnInitDialog();
    // The next tip, and the tips file's read position moved on.
    void LoadTip();
    void OnOK();

    bool showAtStartup = true;
    std::string tip;

private:
    std::string m_tipsFile;
};
std::string TipsFilePath();

// ---- resource properties ----

// What the General page shows of a resource's record.
struct PropertiesGeneralPage
{
    int imageIndex = 1;
    std::string location;
    std::string name;
    std::string type;
    std::string sizeLabel;  // "Size on disk:" or "Contains:"
    std::string size;
    std::string sizeOnDisk; // the second size row (the folder's counts)
    std::string httpCode;
    std::string loadTime;
    std::string redirectedFrom;
    std::string created;
    std::string modified;
    bool attributesEnabled = false;
    bool readOnly = false, hidden = false, system = false, archive = false;
    // A folder hides the HTTP and load-time rows.
    bool httpRowsShown = true;
};

struct PropertiesHtmlPage
{
    std::string inboundLinks;
    std::string outboundLinks;
    std::string externalLinks;
    std::string author;
    std::string generator;
    std::string metaData;
};

// The sheet of one resource: its record, the selected URL (or the folder's
// path the sheet was opened for) and the site's kind.
struct ResourcePropertiesSheet
{
    static constexpr const char* kCaption = "Properties";
    static constexpr int kFolderType = 20;

    ResourcePropertiesSheet(const tagFileProperties& record, const std::string& selectedUrl,
                            const std::string& propertiesPath, int siteKind);
    bool HasHtmlPage() const { return m_record.m_nFileType != kFolderType; }
    PropertiesGeneralPage General() const;
    PropertiesHtmlPage Html() const;

private:
    tagFileProperties m_record;
    std::string m_selectedUrl;
    std::string m_propertiesPath;
    int m_siteKind;
};

// "N/A", "%.2f seconds", "1 minute and %d seconds", ... of a load time.
std::string LoadTimeText(double seconds);
// The HTTP code, or the reason a fetch failed when the code is 0.
std::string HttpCodeText(unsigned long code, unsigned long reason);
// A record's time ("N/A" below 1).
std::string PropertiesTimeText(long time);

// ---- About and help ----

// A link of the About box: opened through the desktop, then drawn visited.
class CStaticLink
{
public:
    static constexpr unsigned kUnvisitedColour = 0xFF0000;  // blue, as a COLORREF
    static constexpr unsigned kVisitedColour = 0x800080;

    CStaticLink(std::string text, std::string target) : m_text(std::move(text)), m_target(std::move(target)) {}
    // False (traced) when the desktop could not open it.
    bool Open(ILauncher* launcher);
    bool visited = false;
    const std::string& text() const { return m_text; }
    const std::string& target() const { return m_target; }
    unsigned Colour() const { return visited ? kVisitedColour : kUnvisitedColour; }

private:
    std::string m_text;
    std::string m_target;
};

struct AboutBox
{
    static constexpr const char* kCaption = "About KIRVA Vantrel";
    std::string product = "KIRVA Vantrel";
    std::string version;
    CStaticLink web;
    CStaticLink mail;
    AboutBox();
};
std::string ProgramVersion();

// The command-line help text: the options and an example scan script.
extern const char* const kCommandLineHelpText;

// The help topic of a view (0 to 6) and where it is: the install data's
// help/<id>.html; empty when that page is not installed.
int HelpTopicOfView(int view);
std::string HelpTopicPage(int topic);
// Opens the topic's page; without one it logs and does nothing (false).
bool ShowHelpTopic(int topic, ILauncher* launcher);

}  // namespace kirva::desktop
