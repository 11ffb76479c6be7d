// The program's periphery without a display: the tool commands' programs and
// messages, the mail of a page list, the tip of the day, a resource's
// properties texts and the Preferences pages' refusals.
#include "common/runtime/Registry.h"
#include "common/xtree/XTree.h"
#include "common/xtree/XTreeNode.h"
#include "desktop/DocumentTools.h"
#include "desktop/PeripheryDialogs.h"
#include "desktop/PreferencesPages.h"
#include "desktop/VantrelDoc.h"
#include "DesktopTestSupport.h"

#include "platform/kernel/Folders.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kirva::desktop {
namespace {

using testing::DesktopTest;
using testing::RecordingMessageBox;

struct RecordingStarter : IProgramStarter
{
    bool Start(const std::vector<std::string>& argv, const std::string& folder) override
    {
        started.push_back(argv);
        folders.push_back(folder);
        return results.empty() ? true : TakeResult();
    }
    int Run(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return runResult;
    }
    bool TakeResult()
    {
        const bool next = results.front();
        results.erase(results.begin());
        return next;
    }
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> folders;
    std::vector<bool> results;  // answered in order, then true
    int runResult = 0;
};

struct RecordingPreferences : IPreferencesSheet
{
    void Show(int page, int field) override
    {
        shown.emplace_back(page, field);
        if (onShow)
            onShow();
    }
    std::vector<std::pair<int, int>> shown;
    std::function<void()> onShow;
};

struct ChosenFiles : IFileDialog
{
    std::string OpenFile(const std::string& f) override { return filters.push_back(f), open; }
    std::string SaveFile(const std::string&, const std::string& name, const std::string& f) override
    {
        filters.push_back(f);
        names.push_back(name);
        return save;
    }
    std::string open, save;
    std::vector<std::string> filters, names;
};

class PeripheryTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        folder = m_home.path();
        page = folder + "/my page.html";
        std::ofstream(page) << "<html></html>";
        context.selectedFilePath = [this] { return selected; };
        context.selectedIsPage = [this] { return isPage; };
        context.selectedIsImage = [] { return false; };
        context.selectedIsFetchedCopy = [this] { return fetched; };
        context.hasSelectedNode = [] { return true; };
        context.selectedUrl = [] { return std::string("http://site.example/a.html"); };
        context.setClipboardText = [this](const std::string& text) {
            clipboard = text;
            return true;
        };
        selected = page;
    }
    CDocumentTools Tools()
    {
        CDocumentTools tools(context, starter, &box, nullptr, &preferences, &files);
        tools.programFolder = folder;
        tools.temporaryFolder = folder;
        return tools;
    }

    std::string folder, page, selected, clipboard;
    bool isPage = true, fetched = false;
    ToolsContext context;
    RecordingStarter starter;
    RecordingMessageBox box;
    RecordingPreferences preferences;
    ChosenFiles files;
};

using Argv = std::vector<std::string>;

TEST_F(PeripheryTest, TextEditorsTakeThePathAsOneArgument)
{
    kirva::testing::ScopedEnvironment visual("VISUAL", "gedit --new-window");
    kirva::testing::ScopedEnvironment editor("EDITOR", "nano");
    Tools().OnOpenWithNotepad();
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0], (Argv{"gedit", "--new-window", page}));

    // A configured editor comes first.
    WriteProfileString("Settings", "HtmlEditor", "/opt/edit/bin/html edit");
    Tools().OnOpenWithWordpad();
    EXPECT_EQ(starter.started.back(), (Argv{"/opt/edit/bin/html edit", page}));
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(PeripheryTest, AMissingFileIsSaidBeforeAnythingStarts)
{
    selected = folder + "/gone.html";
    Tools().OnOpenWithNotepad();
    Tools().OnOpenWithOther();
    EXPECT_TRUE(starter.started.empty());
    EXPECT_TRUE(files.filters.empty());
    ASSERT_EQ(box.texts.size(), 2u);
    EXPECT_EQ(box.texts[0], "Failed to open " + selected + ":\nNo such file or directory");
}

TEST_F(PeripheryTest, NoHtmlEditorAsksAndThePreferencesPageTwoMaySetOne)
{
    WriteProfileInt("Settings", "UseDefaultHtmlEditor", 0);
    box.answer = kIdCancel;
    EXPECT_FALSE(Tools().OpenWithHtmlEditor(page));
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], CDocumentTools::kNoEditor);
    EXPECT_TRUE(preferences.shown.empty());
    EXPECT_TRUE(starter.started.empty());

    box.answer = kIdOk;
    preferences.onShow = [] { WriteProfileString("Settings", "HtmlEditor", "/usr/bin/bluefish"); };
    EXPECT_TRUE(Tools().OpenWithHtmlEditor(page));
    EXPECT_EQ(preferences.shown, (std::vector<std::pair<int, int>>{{kPrefsFileLocationsPage, 0}}));
    EXPECT_EQ(starter.started.back(), (Argv{"/usr/bin/bluefish", page}));
}

TEST_F(PeripheryTest, StartFailuresNameTheProgram)
{
    WriteProfileInt("Settings", "UseDefaultHtmlEditor", 0);
    WriteProfileString("Settings", "HtmlEditor", "/usr/bin/bluefish");
    starter.results = {false, false};
    Tools().OnOpenWithEditor();
    files.open = "/usr/bin/other";
    Tools().OnOpenWithOther();
    EXPECT_EQ(files.filters, Argv{CDocumentTools::kProgramFilter});
    EXPECT_EQ(box.texts, (Argv{"KIRVA Vantrel was unabled to start '/usr/bin/bluefish'.",
                               "KIRVA Vantrel was unabled to start '/usr/bin/other'."}));
}

TEST_F(PeripheryTest, TheMonitorStartsFromBesideTheProgramElseString157)
{
    Tools().OnLaunchTarnoc();
    EXPECT_TRUE(starter.started.empty());
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], "KIRVA Tarnoc could not be started.  Please make sure that the file 'Tarnoc' exists in "
                            "the KIRVA Vantrel directory.\n");
    const std::string monitor = folder + "/Tarnoc";
    std::ofstream(monitor) << "#!/bin/sh\n";
    ::chmod(monitor.c_str(), 0700);
    Tools().OnLaunchTarnoc();
    EXPECT_EQ(starter.started, (std::vector<Argv>{{monitor}}));
}

TEST_F(PeripheryTest, AFetchedCopyIsEditedAndNeverOpenedOrMadeRunnable)
{
    kirva::testing::ScopedEnvironment visual("VISUAL", "");
    kirva::testing::ScopedEnvironment editor("EDITOR", "");
    fetched = true;
    ::chmod(page.c_str(), 0755);
    EXPECT_FALSE(Tools().OpenWithAssociatedEditor(page));
    EXPECT_TRUE(starter.started.empty());
    EXPECT_EQ(box.texts, Argv{CDocumentTools::kNoAssociation});
    struct stat info {};
    ASSERT_EQ(::stat(page.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0111, 0u);
    // A file of the disk opens with the desktop's handler.
    fetched = false;
    EXPECT_TRUE(Tools().OpenWithAssociatedEditor(page));
    EXPECT_EQ(starter.started.back(), (Argv{"xdg-open", page}));
}

TEST_F(PeripheryTest, DefectTextsAreSingleArgumentsAndTheRetryGoesThroughDefectsTxt)
{
    const std::string program = folder + "/defects-entry";
    std::ofstream(program) << "#!/bin/sh\n";
    CRegistry key(kTestToolKey, reg::KEY_ALL_ACCESS, reg::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open() && key.setString(L"Defect Entry Exe", CStdStr(AnsiToWide(program))));
    const std::string shortText = "Broken \"link\" /N on a.html";
    const std::string longText = "The page a.html links to gone.html; \"$(rm -rf ~)\"";
    context.defectInfo = [&](const std::string& url, std::string& s, std::string& l) {
        EXPECT_EQ(url, "http://site.example/a.html");
        s = shortText;
        l = longText;
        return true;
    };
    kirva::testing::ScopedEnvironment editor("EDITOR", "nano");
    kirva::testing::ScopedEnvironment visual("VISUAL", "");
    CDocumentTools tools = Tools();
    ASSERT_TRUE(tools.IsDefectEntryAvailable());
    starter.results = {false, true};
    tools.EnterDefects({});
    ASSERT_EQ(starter.started.size(), 3u);
    EXPECT_EQ(starter.started[0], (Argv{program, "/D", shortText, "/N", longText}));
    EXPECT_EQ(starter.started[1], (Argv{program, "/D", shortText, "/N", "Details in defects.txt"}));
    EXPECT_EQ(starter.started[2], (Argv{"nano", folder + "/defects.txt"}));
    std::ifstream in(folder + "/defects.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), longText);
    EXPECT_TRUE(box.texts.empty());

    starter.results = {false, false};
    tools.EnterDefects({"http://site.example/a.html"});
    EXPECT_EQ(box.texts, Argv{CDocumentTools::kDefectEntryFailed});
    EXPECT_FALSE(std::filesystem::exists(folder + "/defects.txt"));
}

TEST_F(PeripheryTest, ExportSentrelsCopiesTheRuleBase)
{
    CXTree extended;
    ASSERT_TRUE(extended.parse(L"<extended_settings><sentrels_prefs/></extended_settings>"));
    context.extendedSettings = [&extended]() -> const CXTree* { return &extended; };
    EXPECT_FALSE(Tools().HasSentrelRules());
    ASSERT_TRUE(extended.parse(L"<extended_settings><other>x</other><sentrels_prefs><rule name=\"no flash\">"
                               L"<pattern>.swf</pattern></rule></sentrels_prefs></extended_settings>"));
    CDocumentTools tools = Tools();
    EXPECT_TRUE(tools.HasSentrelRules());
    files.save = folder + "/rules.xml";
    tools.OnExportSentrels();
    EXPECT_EQ(files.names, Argv{"ExportedSentrels"});
    CXTree written;
    ASSERT_TRUE(written.LoadXTreeFromFile(AnsiToWide(files.save).c_str()));
    ASSERT_NE(written.findFirst(L"sentrels_prefs"), nullptr);
    ASSERT_NE(written.findFirst(L"pattern"), nullptr);
    EXPECT_EQ(written.findFirst(L"pattern")->text(), L".swf");
    EXPECT_EQ(written.findFirst(L"other"), nullptr);
}

// ---- mail ----

struct TemplateCase
{
    const char* file;
    const char* name;
    const char* subject;
    const char* text;
};

TEST_F(PeripheryTest, MailTemplatesAreReadByTheirKeywords)
{
    const TemplateCase cases[] = {
        {"TEMPLATE:Broken links\nTIPS:Pages to fix\nSUBJECT:Please fix\nTEXT:Fix these:\n%URLS%\nThanks\n",
         "Broken links", "Please fix", "Fix these:\n%URLS%\nThanks"},
        {"TEMPLATE:No text\nSUBJECT:Hello\n", "No text", "Hello", ""},
        {"SUBJECT:Only\nTEXT:x\n", "", "Only", "x"},
    };
    for (const TemplateCase& c : cases) {
        const std::string path = folder + "/t.txt";
        std::ofstream(path, std::ios::trunc) << c.file;
        MailTemplate record;
        ASSERT_TRUE(ParseMailTemplate(path, record)) << c.file;
        EXPECT_EQ(record.name, c.name);
        EXPECT_EQ(record.subject, c.subject);
        EXPECT_EQ(record.text, c.text);
    }
    std::ofstream(folder + "/empty.txt");
    MailTemplate record;
    EXPECT_FALSE(ParseMailTemplate(folder + "/empty.txt", record));
}

TEST_F(PeripheryTest, ThePlaceholderBecomesTheUrlsOneALine)
{
    EXPECT_EQ(ExpandTemplateText("See %URLS% now", {"http://a/1", "http://a/2"}, "x"),
              "See http://a/1\nhttp://a/2\n now");
    EXPECT_EQ(ExpandTemplateText("See %URLS%", {}, "http://a/sel"), "See http://a/sel");
    EXPECT_EQ(ExpandTemplateText("No pair % here", {"http://a/1"}, ""), "No pair % here");
    EXPECT_EQ(ExpandTemplateText("Keeps %URLS%", {}, ""), "Keeps %URLS%");
}

TEST_F(PeripheryTest, MailGoesToTheMailProgramAndItsFailureIsAFailure)
{
    CMailSender sender(context, starter, &box, &preferences);
    EXPECT_TRUE(sender.SendEmail("Please fix", "body text"));
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0], (Argv{"xdg-email", "--subject", "Please fix", "--body", "body text"}));
    starter.runResult = 3;
    EXPECT_FALSE(sender.SendEmail("Please fix", "body text"));
}

TEST_F(PeripheryTest, WithoutMapiTheTextGoesToTheClipboardAndTheReaderStarts)
{
    WriteProfileInt("Settings", "UseMapi", 0);
    CMailSender sender(context, starter, &box, &preferences);
    box.answer = kIdOk;
    EXPECT_FALSE(sender.SendEmail("Subject", "the body"));
    EXPECT_EQ(box.texts, Argv{CMailSender::kNoMailProgram});
    EXPECT_EQ(preferences.shown, (std::vector<std::pair<int, int>>{{kPrefsFileLocationsPage, 0}}));
    EXPECT_TRUE(clipboard.empty());

    WriteProfileString("Settings", "MailReader", "/usr/bin/mail reader");
    EXPECT_TRUE(sender.SendEmail("Subject", "the body"));
    EXPECT_EQ(clipboard, "the body");
    EXPECT_EQ(starter.started.back(), Argv{"/usr/bin/mail reader"});
    EXPECT_EQ(starter.folders.back(), "/usr/bin");
}

TEST_F(PeripheryTest, SendMailWithoutATemplateFolderLeadsToViewOptions)
{
    CMailSender sender(context, starter, &box, &preferences);
    box.answer = kIdOk;
    CDlgSendMail missing(folder + "/no-such", sender, &box, &preferences);
    EXPECT_FALSE(missing.OnInitDialog());
    EXPECT_EQ(preferences.shown, (std::vector<std::pair<int, int>>{{kPrefsViewOptions, 0}}));

    std::filesystem::create_directories(folder + "/mail");
    std::ofstream(folder + "/mail/a.txt") << "TEMPLATE:Fix\nTIPS:Fix tips\nSUBJECT:S\nTEXT:Pages: %x%\n";
    std::ofstream(folder + "/mail/readme.md") << "TEMPLATE:Not a template\n";
    CDlgSendMail dialog(folder + "/mail", sender, &box, &preferences);
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_EQ(dialog.templates().size(), 1u);
    EXPECT_EQ(dialog.tips, "Fix tips");
    EXPECT_TRUE(dialog.OnOK({"http://a/1"}, ""));
    EXPECT_EQ(starter.started.back(), (Argv{"xdg-email", "--subject", "S", "--body", "Pages: http://a/1\n"}));
}

// ---- the tip of the day ----

TEST_F(PeripheryTest, TipsGoRoundAndTheFirstShowsTwiceAfterTheLast)
{
    const std::string tips = folder + "/tips.txt";
    std::ofstream(tips) << "one\ntwo\nthree\n";
    std::vector<std::string> shown;
    for (int n = 0; n < 5; ++n) {
        CDlgWelcome welcome(tips);
        welcome.OnInitDialog();
        shown.push_back(welcome.tip);
    }
    EXPECT_EQ(shown, (Argv{"one", "two", "three", "one", "one"}));

    WriteProfileInt("Tip", "FilePos", 2);
    CDlgWelcome missing(folder + "/none.txt");
    missing.OnInitDialog();
    EXPECT_EQ(missing.tip, CDlgWelcome::kNoTipsFile);
    EXPECT_EQ(GetProfileInt("Tip", "FilePos"), 2);

    missing.showAtStartup = false;
    missing.OnOK();
    EXPECT_EQ(GetProfileInt("Settings", "ShowWelcome"), 0);
}

// ---- properties ----

TEST_F(PeripheryTest, PropertiesTexts)
{
    EXPECT_EQ(LoadTimeText(61.2), "1 minute and 1 second");
    EXPECT_EQ(LoadTimeText(0), "N/A");
    EXPECT_EQ(LoadTimeText(12.5), "12.50 seconds");
    EXPECT_EQ(LoadTimeText(130), "2 minutes and 10 seconds");
    EXPECT_EQ(LoadTimeText(121), "2 minutes and 1 second");
    EXPECT_EQ(HttpCodeText(0, 3), "Data read timed out");
    EXPECT_EQ(HttpCodeText(0, 1), "Request timed out");
    EXPECT_EQ(HttpCodeText(0, 2), "Unable to connect to server");
    EXPECT_EQ(HttpCodeText(0, 9), "N/A");
    EXPECT_EQ(HttpCodeText(404, 3), "404");
    EXPECT_EQ(PropertiesTimeText(0), "N/A");
}

TEST_F(PeripheryTest, AFolderShowsItsCountsAndNoHttpRowsNorHtmlPage)
{
    tagFileProperties folderRecord;
    folderRecord.m_nFileType = ResourcePropertiesSheet::kFolderType;
    folderRecord.m_sNumFilesInFolder = 12;
    folderRecord.m_sNumSubFolders = 3;
    folderRecord.m_lDirSize = 2048;
    ResourcePropertiesSheet folderSheet(folderRecord, "", "http://site.example/docs/", 1);
    EXPECT_FALSE(folderSheet.HasHtmlPage());
    const PropertiesGeneralPage f = folderSheet.General();
    EXPECT_FALSE(f.httpRowsShown);
    EXPECT_EQ(f.sizeLabel, "Contains:");
    EXPECT_EQ(f.sizeOnDisk, "12 files, 3 folders");
    EXPECT_EQ(f.location, "http://site.example/docs/");
    EXPECT_EQ(f.name, "Home Directory");

    tagFileProperties pageRecord;
    pageRecord.m_nFileType = 1;
    pageRecord.m_lReasonUnableToConnect = 3;
    pageRecord.m_d288Speed = 61.2;
    pageRecord.m_nStatus = 1;
    pageRecord.m_nAttributes = 0x21;
    ResourcePropertiesSheet pageSheet(pageRecord, "/site/docs/faq.html?x=1/2", "", 2);
    EXPECT_TRUE(pageSheet.HasHtmlPage());
    const PropertiesGeneralPage p = pageSheet.General();
    EXPECT_EQ(p.location, "/site/docs/");
    EXPECT_EQ(p.name, "faq.html?x=1/2");
    EXPECT_EQ(p.httpCode, "Data read timed out");
    EXPECT_EQ(p.loadTime, "1 minute and 1 second");
    EXPECT_EQ(p.size, "N/A");
    EXPECT_TRUE(p.attributesEnabled);
    EXPECT_TRUE(p.readOnly && p.archive && !p.hidden);
    EXPECT_EQ(pageSheet.Html().author, "N/A");
}

// ---- Preferences ----

struct FakeGlobal : IGlobalPreferences
{
    bool Reachable() override { return reachable; }
    bool Read(CXTree& tree) override { return tree.parse(CStdStr(AnsiToWide(text))); }
    bool Write(const CXTree& tree) override
    {
        CStdStr out;
        tree.getXML(out, false);
        text = WideToAnsi(out);
        ++writes;
        return true;
    }
    bool reachable = true;
    std::string text = "<GLOBAL><other>1</other></GLOBAL>";
    int writes = 0;
};

TEST_F(PeripheryTest, PreferencesRefuseTheFirstBadFieldAndSaveNothing)
{
    const std::string xsl = folder + "/s.xsl";
    std::ofstream(xsl) << "<x/>";
    FakeGlobal global;
    struct Case
    {
        std::array<std::string, 5> view;
        int control;
        const char* message;
    } cases[] = {
        {{"", "", "r.html", "", ""}, 1010, "Path cannot be empty."},
        {{folder, folder, "r.html", "", ""}, 1045, "Path cannot be empty."},
        {{folder + "/nope", folder, "r.html", xsl, xsl}, 1010, "Path does not exist."},
        {{folder, folder + "/nope", "r.html", xsl, xsl}, 1011, "Path does not exist."},
        {{folder, "http://img.example/", "anything", folder + "/n.xsl", xsl}, 1045,
         "Enter scan settings file path (xsl)."},
        {{folder, "file:///img", "r.html", xsl, folder + "/n.xsl"}, 1048, "Enter scan properties file path (xsl)."},
    };
    for (const Case& c : cases) {
        CPreferencesSheet sheet(&global);
        sheet.Load(kPrefsGeneralPage, 0);
        sheet.viewOptions.values = c.view;
        sheet.messages.stopWarning = false;
        const auto refusal = sheet.Apply(nullptr);
        ASSERT_TRUE(refusal) << c.message;
        EXPECT_EQ(refusal->page, kPrefsViewOptions);
        EXPECT_EQ(refusal->control, c.control);
        EXPECT_EQ(refusal->message, c.message);
        EXPECT_EQ(GetProfileInt("Settings", "StopWarning"), 1) << "nothing is saved";
    }

    CPreferencesSheet sheet(&global);
    sheet.Load(kPrefsGeneralPage, 0);
    sheet.viewOptions.values = {folder, folder, "r.html", xsl, xsl};
    sheet.fileLocations.useDefaultHtmlEditor = false;
    sheet.fileLocations.htmlEditor = folder + "/editor";
    sheet.fileLocations.useMapi = false;
    sheet.fileLocations.mailReader = folder + "/reader";
    auto refusal = sheet.Apply(nullptr);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->control, CDlgPrefFileLocations::kIdHtmlEditor);
    EXPECT_EQ(refusal->message, "The HTML editor '" + folder + "/editor' does not exist.");
    sheet.fileLocations.useDefaultHtmlEditor = true;
    refusal = sheet.Apply(nullptr);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, "The e-mail program '" + folder + "/reader' does not exist.");
    // With MAPI the reader is not looked at.
    sheet.fileLocations.useMapi = true;
    sheet.messages.stopWarning = false;
    ReportOptions copy;
    EXPECT_FALSE(sheet.Apply(&copy));
    EXPECT_EQ(copy.templateFolder, folder);
    EXPECT_EQ(ReportOptions::Read().settingsStyleSheet, xsl);
    EXPECT_EQ(GetProfileInt("Settings", "StopWarning"), 0);
    EXPECT_EQ(GetProfileString("Settings", "MailReader"), folder + "/reader");
}

TEST_F(PeripheryTest, TheProxyLevelIsAddedOnOpeningAndAMissingOneIsAnError)
{
    FakeGlobal global;
    CDlgPrefGeneral general(&global);
    general.OnInitDialog();
    EXPECT_EQ(general.proxyLevel, 1);
    EXPECT_NE(global.text.find("<proxy_detect_level>1</proxy_detect_level>"), std::string::npos) << global.text;
    EXPECT_FALSE(general.showWelcome) << "a first run shows the box clear";
    general.proxyLevel = 2;
    EXPECT_EQ(general.OnApply(), "");
    EXPECT_NE(global.text.find("<proxy_detect_level>2</proxy_detect_level>"), std::string::npos);

    global.text = "<GLOBAL><other>1</other></GLOBAL>";
    EXPECT_EQ(general.OnApply(), "An error occured saving the proxy detection level.");
    // Without the database the page neither reads nor writes it.
    global.reachable = false;
    const int writes = global.writes;
    general.OnInitDialog();
    EXPECT_EQ(general.OnApply(), "");
    EXPECT_EQ(global.writes, writes);
}

}  // namespace
}  // namespace kirva::desktop
