// The periphery's windows in the main window offscreen, each reached through
// its menu command: Preferences, About, the Welcome dialog, the command-line
// help, a resource's properties, Send Mail and printing of the List View.
#include "desktop/ui/ListGridView.h"
#include "desktop/ui/MainFrameWindow.h"
#include "desktop/ui/PeripheryCommands.h"
#include "desktop/ui/PeripheryWindows.h"
#include "desktop/ui/Printing.h"
#include "desktop/ui/grid/GridWidget.h"
#include "desktop/grid/GridPrint.h"
#include "MainWindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QPrinter>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace kirva::desktop {
namespace {

using Argv = std::vector<std::string>;
using testing::TestEngine;
using ui::KVTGridCtrl;

struct RecordingStarter : IProgramStarter
{
    bool Start(const std::vector<std::string>& argv, const std::string&) override
    {
        started.push_back(argv);
        return true;
    }
    int Run(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return 0;
    }
    std::vector<Argv> started;
};

class PeripheryWindowsTest : public testing::MainWindowFixture
{
protected:
    KVTLDoc& doc() { return app->document(); }
    ui::PeripheryCommands& periphery() { return window->periphery(); }
    // The next modal window is handed to `act` once it runs, then closed.
    void Answer(std::function<void(QDialog&)> act)
    {
        periphery().onDialog = [this, act](QDialog& dialog) {
            QTimer::singleShot(0, &dialog, [this, act, &dialog] {
                act(dialog);
                ++answered;
                if (dialog.isVisible())
                    dialog.reject();
            });
        };
    }
    void Trigger(int id)
    {
        window->UpdateCommands();
        ASSERT_TRUE(window->Action(id)) << id;
        ASSERT_TRUE(window->Action(id)->isEnabled()) << id;
        window->Action(id)->trigger();
    }
    template <class T>
    static T* Control(QDialog& dialog, int id)
    {
        return dialog.findChild<T*>(QString::number(id));
    }
    int answered = 0;
    RecordingStarter starter;
};

TEST_F(PeripheryWindowsTest, ToolsPreferencesShowsTheFourPagesAndRefusesAnEmptyPath)
{
    std::vector<std::string> said;
    Answer([&](QDialog& dialog) {
        auto& sheet = static_cast<ui::PreferencesWindow&>(dialog);
        QStringList titles;
        for (int n = 0; n < sheet.pages()->count(); ++n)
            titles << sheet.pages()->tabText(n);
        EXPECT_EQ(titles, QStringList({"General", "View Options", "File Locations", "Messages"}));
        EXPECT_EQ(sheet.pages()->currentIndex(), 0);
        sheet.showMessage = [&](const std::string& text) { said.push_back(text); };
        Control<QLineEdit>(dialog, 1011)->clear();
        EXPECT_FALSE(sheet.Save());
        EXPECT_EQ(sheet.pages()->currentIndex(), 1);
        EXPECT_EQ(dialog.focusWidget(), Control<QLineEdit>(dialog, 1011));
        // The mail reader's edit waits for its radio button.
        EXPECT_FALSE(Control<QLineEdit>(dialog, 1387)->isEnabled());
    });
    Trigger(kCmdPreferences);
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(said, Argv{"Path cannot be empty."});
}

TEST_F(PeripheryWindowsTest, TheStartupCheckOpensViewOptionsAtTheFailingField)
{
    QString focused;
    Answer([&](QDialog& dialog) {
        auto& sheet = static_cast<ui::PreferencesWindow&>(dialog);
        EXPECT_EQ(sheet.pages()->currentIndex(), kPrefsViewOptions);
        if (auto* edit = qobject_cast<QLineEdit*>(dialog.focusWidget()))
            focused = edit->objectName();
    });
    periphery().preferences().Show(kPrefsViewOptions, 3);
    EXPECT_EQ(focused, "1045");
}

TEST_F(PeripheryWindowsTest, HelpAboutAndTheCommandLineHelp)
{
    Answer([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "About KIRVA Vantrel");
        auto* product = dialog.findChild<QLabel*>("product");
        ASSERT_TRUE(product);
        EXPECT_TRUE(product->text().contains("KIRVA Vantrel"));
        EXPECT_TRUE(dialog.findChild<QLabel*>("webLink"));
    });
    Trigger(kCmdAbout);
    Answer([](QDialog& dialog) {
        auto* text = Control<QPlainTextEdit>(dialog, 1021);
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->toPlainText().contains("/scan:"));
        EXPECT_TRUE(text->toPlainText().contains("<scan_script_entry>"));
        EXPECT_EQ(text->font().pointSize(), 8);
    });
    Trigger(kCmdCommandLineHelp);
    EXPECT_EQ(answered, 2);
}

TEST_F(PeripheryWindowsTest, HelpWelcomeShowsTheNextTipAndKeepsTheStartupChoice)
{
    std::string first;
    {
        std::ifstream tips(TipsFilePath());
        std::getline(tips, first);
    }
    ASSERT_FALSE(first.empty()) << TipsFilePath();
    Answer([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), CDlgWelcome::kCaption);
        EXPECT_EQ(Control<QLabel>(dialog, 30)->text().toStdString(), first);
        Control<QCheckBox>(dialog, 1158)->setChecked(false);
        dialog.accept();
    });
    Trigger(kCmdWelcome);
    EXPECT_EQ(GetProfileInt("Settings", "ShowWelcome"), 0);
    EXPECT_EQ(GetProfileInt("Tip", "FilePos"), 1);
}

TEST_F(PeripheryWindowsTest, ViewPropertiesOfAPageAndOfAFolder)
{
    TestEngine& engine = *engines.last;
    engine.properties.m_nFileType = 1;
    engine.properties.m_lReasonUnableToConnect = 3;
    engine.properties.m_d288Speed = 61.2;
    doc().SetScanStatus(kSiteMapLoaded);
    doc().SetPropertiesPath("/site/index.html");
    QStringList pages;
    QString code, load;
    Answer([&](QDialog& dialog) {
        auto* tabs = static_cast<ui::PropertiesWindow&>(dialog).pages();
        for (int n = 0; n < tabs->count(); ++n)
            pages << tabs->tabText(n);
        if (auto* label = Control<QLabel>(dialog, 1126))
            code = label->text();
        if (auto* label = Control<QLabel>(dialog, 1107))
            load = label->text();
    });
    periphery().Run(kCmdProperties);
    EXPECT_EQ(pages, QStringList({"General", "HTML"}));
    EXPECT_EQ(code, "Data read timed out");
    EXPECT_EQ(load, "1 minute and 1 second");

    engine.properties.m_nFileType = ResourcePropertiesSheet::kFolderType;
    doc().SetPropertiesPath("/site/docs/");
    pages.clear();
    bool httpRow = true;
    Answer([&](QDialog& dialog) {
        auto* tabs = static_cast<ui::PropertiesWindow&>(dialog).pages();
        for (int n = 0; n < tabs->count(); ++n)
            pages << tabs->tabText(n);
        httpRow = Control<QLabel>(dialog, 1126) != nullptr;
    });
    periphery().Run(kCmdProperties);
    EXPECT_EQ(pages, QStringList({"General"}));
    EXPECT_FALSE(httpRow);
}

TEST_F(PeripheryWindowsTest, ToolsSendMailHandsTheTemplateToTheMailProgram)
{
    const std::string folder = m_home.path() + "/mail";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/fix.txt") << "TEMPLATE:Fix these pages\nTIPS:Asks to fix\nSUBJECT:Broken links\n"
                                          "TEXT:Please fix:\n%URLS%\n";
    ReportOptions options = doc().reportOptions();
    options.templateFolder = folder;
    doc().SetReportOptions(options);
    doc().SetScanStatus(kScanComplete);
    periphery().starter = &starter;
    periphery().SetDocument(&doc());
    QString tips;
    Answer([&](QDialog& dialog) {
        auto* list = Control<QListWidget>(dialog, 1399);
        ASSERT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->text(), "Fix these pages");
        tips = Control<QLabel>(dialog, 1400)->text();
        dialog.accept();
    });
    Trigger(kCmdSendMail);
    EXPECT_EQ(tips, "Asks to fix");
    ASSERT_EQ(starter.started.size(), 1u);
    EXPECT_EQ(starter.started[0][0], "xdg-email");
    EXPECT_EQ(starter.started[0][2], "Broken links");

    // Without MAPI the text waits on the clipboard for the mail reader.
    WriteProfileInt("Settings", "UseMapi", 0);
    WriteProfileString("Settings", "MailReader", "/usr/bin/reader");
    Answer([](QDialog& dialog) { dialog.accept(); });
    Trigger(kCmdSendMail);
    EXPECT_EQ(QApplication::clipboard()->text(), "Please fix:\n%URLS%");
    EXPECT_EQ(starter.started.back(), Argv{"/usr/bin/reader"});
}

TEST_F(PeripheryWindowsTest, PrintingTheListPutsTheHeadingsAndFooterOnEveryPage)
{
    KVTGridCtrl& grid = window->listView()->grid();
    grid.SetColumnCount(3);
    grid.SetRowCount(200);
    for (long row = 0; row < 200; ++row) {
        grid.SetCellText(0, row, (L"http://site.example/page" + std::to_wstring(row) + L".html"));
        grid.SetCellText(1, row, L"200");
        grid.SetCellText(2, row, L"OK");
    }
    grid.SetCellText(0, -1, L"URL");
    doc().SetScanStatus(kSiteMapLoaded);
    window->ShowTab(kViewList);
    const std::string pdf = m_home.path() + "/list.pdf";
    periphery().askPrinter = [&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    Trigger(kCmdPrint);
    const int pages = periphery().printedPages;
    EXPECT_GT(pages, 3);
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
    // Every page starts with the heading row above its own rows.
    GridPrint& layout = grid.Print();
    ASSERT_EQ(static_cast<int>(layout.Pages().size()), pages);
    long nextRow = 0;
    for (int page = 1; page <= pages; ++page) {
        std::vector<GridPrintedCell> cells;
        ASSERT_EQ(layout.PrintPage(page, cells), 0);
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.front().row, -1) << page;
        EXPECT_EQ(layout.Pages()[static_cast<std::size_t>(page - 1)].startRow, nextRow);
        nextRow = layout.Pages()[static_cast<std::size_t>(page - 1)].endRow + 1;
    }
    EXPECT_EQ(nextRow, 200);

    // The frame of each page: its heading, the page number and the time.
    std::vector<QStringList> frames;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(m_home.path() + "/again.pdf"));
    ASSERT_EQ(ui::PrintGrid(printer, *window->listView()->gridWidget(), "List View Report - X", "site", &frames),
              pages);
    for (int page = 1; page <= pages; ++page) {
        const QStringList& frame = frames[static_cast<std::size_t>(page - 1)];
        EXPECT_EQ(frame[0], "List View Report - X");
        EXPECT_EQ(frame[2], QString("Page %1").arg(page));
        EXPECT_TRUE(QDateTime::fromString(frame[3], "dddd, MMMM dd, yyyy HH:mm").isValid()) << frame[3].toStdString();
    }
}

TEST_F(PeripheryWindowsTest, TheSourceViewPrintsItsTextOverPages)
{
    QString text;
    for (int line = 1; line <= 300; ++line)
        text += QString("<p>Line %1 of the page\t<a href=\"page%1.html\">link</a></p>\n").arg(line);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = m_home.path() + "/source.pdf";
    printer.setOutputFileName(QString::fromStdString(pdf));
    const int pages = ui::PrintText(printer, "Source View - /site/index.html", text);
    EXPECT_GT(pages, 2);
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(pdf, ec), 1000u);
}

}  // namespace
}  // namespace kirva::desktop
