// The document's tool commands: the files of the site opened in the user's
// editors or any program, the site monitor started, defects entered in the
// outside test tool, the site's Sentrel rules exported, and the Send Mail
// dialog with the mail it hands to the user's mail program. Programs start
// from argument vectors, never through a shell: a page's title or a path
// stays one argument whatever it holds.
#pragma once

#include <functional>
#include <string>
#include <vector>

class CXTree;

namespace kirva::desktop {

class IMessageBox;
class IFileDialog;
class ILauncher;
class IPreferencesSheet;
class KVTLDoc;

// Starts a program from its argument vector.
class IProgramStarter
{
public:
    virtual ~IProgramStarter() = default;
    // Started (not waited for); false when it could not start.
    virtual bool Start(const std::vector<std::string>& argv, const std::string& folder) = 0;
    // Runs it to its end: its exit status, -1 when it could not start.
    virtual int Run(const std::vector<std::string>& argv) = 0;
};
// The real one (kirva::kernel::StartProcess).
IProgramStarter& SystemProgramStarter();

// A command line of the environment ($VISUAL, $EDITOR) as words: no shell
// reads it, so quotes and variables in it are not expanded.
std::vector<std::string> SplitCommandWords(const std::string& text);

// What the tools read of the document and reach around it.
struct ToolsContext
{
    std::function<std::string()> selectedFilePath;
    std::function<bool()> selectedIsPage;
    std::function<bool()> selectedIsImage;
    // The selected file is a copy fetched from the web site's server.
    std::function<bool()> selectedIsFetchedCopy;
    std::function<bool()> hasSelectedNode;
    std::function<std::string()> selectedUrl;
    std::function<std::vector<std::string>()> selectedUrls;
    // The engine's short and long defect texts of a URL (false: failed).
    std::function<bool(const std::string& url, std::string& shortText, std::string& longText)> defectInfo;
    // The texts of a defect over several pages.
    std::function<void(const std::vector<std::string>& urls, std::string& shortText, std::string& longText)>
        multiDefectText;
    std::function<void(int flags)> editStartupParms;
    // The site's extended settings, which hold its Sentrel rules.
    std::function<const CXTree*()> extendedSettings;
    // The clipboard's text (true when it took it).
    std::function<bool(const std::string&)> setClipboardText;
    // The report type's summary report, run once.
    std::function<void()> generateSummaryReport;
};
ToolsContext ToolsContextOf(KVTLDoc& document);

class CDocumentTools
{
public:
    static constexpr const char* kProgramFilter = "Program Files(*.exe)|*.exe|All files (*.*)|*.*||";
    static constexpr const char* kNoEditor =
        "An editor must be configured before this operation can continue.  Press OK to display the Preferences "
        "dialog box and configure an Editor or press Cancel.";
    static constexpr const char* kNoAssociation =
        "No application is associated with this type of files for either editing or opening.  An association can "
        "be created using Windows Explorer.  Use the View | Properties menu item, and use the 'File Types' tab to "
        "associate an application with this extension.\n";
    static constexpr const char* kDefectEntryFailed =
        "Vantrel was unable to launch Tessaro TestManager to enter the specified defects.  Please ensure that "
        "Tessaro TestManager is on your system and is functioning correctly.";
    static constexpr const char* kMonitorProgram = "Tarnoc";

    CDocumentTools(ToolsContext context, IProgramStarter& starter, IMessageBox* box, ILauncher* launcher,
                   IPreferencesSheet* preferences, IFileDialog* files);

    void OnOpenWithNotepad() { OpenWithTextEditor("notepad.exe"); }
    void OnOpenWithWordpad() { OpenWithTextEditor("write.exe"); }
    void OnOpenWithOther();
    void OnOpenWithEditor();
    bool OpenWithHtmlEditor(const std::string& path);
    bool OpenWithImageEditor(const std::string& path);
    bool OpenWithAssociatedEditor(const std::string& path);
    void OnLaunchTarnoc();
    bool IsDefectEntryAvailable();
    void EnterDefects(const std::vector<std::string>& urls);
    void OnAddSentrels();
    bool HasSentrelRules() const;
    void OnExportSentrels();
    void OnGenerateSummaryReport();

    // The editor of text files: the configured HTML editor, else $VISUAL,
    // else $EDITOR (empty: none).
    static std::vector<std::string> TextEditorCommand();
    // Where the monitor's program and defects.txt are (tests move them).
    std::string programFolder;
    std::string temporaryFolder;

private:
    // The selected file's path; empty (after a message when it is missing).
    std::string ExistingSelectedFile();
    void OpenWithTextEditor(const char* programName);
    bool OpenWithConfiguredEditor(const std::string& path, const char* useDefault, const char* editorValue);
    bool StartFailed(const std::string& program);

    ToolsContext m_context;
    IProgramStarter& m_starter;
    IMessageBox* m_box;
    ILauncher* m_launcher;
    IPreferencesSheet* m_preferences;
    IFileDialog* m_files;
    std::string m_defectProgram;
};

// ---- mail ----

struct MailTemplate
{
    std::string path;
    std::string name;
    std::string tips;
    std::string subject;
    std::string text;
};
// A template file's record (false for an empty or unreadable file).
bool ParseMailTemplate(const std::string& path, MailTemplate& out);
// The placeholder (the first "%" pair) replaced by the URLs, one a line.
std::string ExpandTemplateText(const std::string& text, const std::vector<std::string>& urls,
                               const std::string& selectedUrl);

// The mail handed to the desktop's mail program (xdg-email), whose compose
// window opens with it. There is no session to log on to.
class CMapiMail
{
public:
    explicit CMapiMail(IProgramStarter& starter) : m_starter(starter) {}
    bool Logon();
    // True when the mail program took the mail.
    bool Send(int flags);
    bool Logoff();
    // The argument vector Send starts.
    std::vector<std::string> Command() const;

    std::vector<std::string> recipientNames;
    std::vector<std::string> recipientAddresses;
    std::string subject;
    std::string noteText;
    std::vector<std::string> attachments;

private:
    IProgramStarter& m_starter;
    bool m_session = false;
};

// The mail of a page list: through the mail program, or with "UseMapi" 0 the
// text on the clipboard and the configured mail reader started.
class CMailSender
{
public:
    static constexpr const char* kNoMailProgram =
        "An e-mail program must be configured before this operation can continue.  Press OK to display the "
        "Preferences dialog box and configure an e-mail program or press Cancel.";
    CMailSender(ToolsContext context, IProgramStarter& starter, IMessageBox* box, IPreferencesSheet* preferences)
        : m_context(std::move(context)), m_starter(starter), m_box(box), m_preferences(preferences)
    {
    }
    bool SendEmail(const std::string& subject, const std::string& text);

private:
    ToolsContext m_context;
    IProgramStarter& m_starter;
    IMessageBox* m_box;
    IPreferencesSheet* m_preferences;
};

class CDlgSendMail
{
public:
    static constexpr const char* kCaption = "Send Mail";
    static constexpr const char* kNoTemplates =
        "The mail templates could not be located.  Press OK to display the Preferences dialog box or press Cancel.";

    CDlgSendMail(std::string templateFolder, CMailSender& sender, IMessageBox* box, IPreferencesSheet* preferences)
        : m_folder(std::move(templateFolder)), m_sender(sender), m_box(box), m_preferences(preferences)
    {
    }
    // False when the dialog ends at once (no template folder).
    bool OnInitDialog();
    void OnSelChange(int index);
    const MailTemplate* GetEmailTemplate(const std::string& name) const;
    // Expands and sends the selected template; the result of the send.
    bool OnOK(const std::vector<std::string>& urls, const std::string& selectedUrl);

    const std::vector<MailTemplate>& templates() const { return m_templates; }
    int selected = -1;
    std::string tips;

private:
    std::string m_folder;
    CMailSender& m_sender;
    IMessageBox* m_box;
    IPreferencesSheet* m_preferences;
    std::vector<MailTemplate> m_templates;
};

}  // namespace kirva::desktop
