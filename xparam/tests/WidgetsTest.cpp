// The sheet on real widgets in an offscreen Qt application: the registered
// object created through the object runtime, its dialog driven by key presses
// and clicks, and the page host's refusal to leave a page with bad values.
#include "QtTestSupport.h"
#include "XparamTestSupport.h"

#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "xparam/SettingsPage.h"
#include "xparam/URLPage.h"
#include "xparam/ui/SheetWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

namespace xparam::testing {
namespace {

template <class W>
W& Find(QWidget& parent, const char* name)
{
    W* found = parent.findChild<W*>(name);
    if (!found)
        throw std::runtime_error(std::string("no widget ") + name);
    return *found;
}

// The sheet on a web site's settings, shown in its dialog.
struct ShownSheet
{
    explicit ShownSheet(int flags) : sheet(WebDocument(), flags, L""), dialog(sheet), poster(&dialog)
    {
        sheet.SetPorts(ui, poster);
        started = sheet.OnInitDialog();
        dialog.show();
        QApplication::processEvents();
    }
    XparamDlg sheet;
    ScriptedUi ui;
    ui::XparamDialog dialog;
    ui::QtPoster poster;
    bool started = false;
};

class WidgetsTest : public XparamTest
{
protected:
    void SetUp() override { OffscreenApplication(); }
};

TEST_F(WidgetsTest, TheRegisteredObjectShowsTheSheetAndOkReturnsTheEditedDocument)
{
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCANPARMS_LIBRARY), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Xparam.Xprm_vt", &clsid), S_OK);
    kirva::com::ComPtr<IXprm2> xprm;
    ASSERT_EQ(kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, xprm), S_OK);

    std::vector<QString> captions;
    WhenDialogShows([&](QWidget& dialog) {
        captions.push_back(dialog.windowTitle());
        auto& tabs = Find<QTabWidget>(dialog, nullptr);
        for (int i = 0; i < tabs.count(); ++i)
            captions.push_back(tabs.tabText(i));
        QLineEdit& url = *Find<QComboBox>(dialog, "control203").lineEdit();
        url.selectAll();
        QTest::keyClicks(&url, "www.edited.example/");
        tabs.setCurrentIndex(1);
        QLineEdit& connections = Find<QLineEdit>(dialog, "control212");
        connections.selectAll();
        QTest::keyClicks(&connections, "3");
        Find<QPushButton>(dialog, "control1").click();
    });
    BSTR document = Settings([](CStartupParms2& p) { p.start_URI = L"http://www.site.example/"; });
    BSTR page;
    INT result = 0;
    ASSERT_EQ(xprm->GetXParams2(0x800, &document, &result, &page), S_OK);
    ASSERT_EQ(result, 1);
    ASSERT_GE(captions.size(), 3u);
    EXPECT_EQ(captions[0], "Scan Parameters");
    EXPECT_EQ(captions[1], "URL");
    EXPECT_EQ(captions[2], "Settings");
    EXPECT_EQ(captions.size(), 14u);
    const CStartupParms2 edited = ReadBack(document);
    EXPECT_EQ(edited.start_URI, L"http://www.edited.example/");
    EXPECT_EQ(edited.num_scanning_threads, 3);
    EXPECT_EQ(OutputValue(document, L"set_as_default"), L"0");

    // Escape cancels and leaves the document.
    const BSTR before = document;
    WhenDialogShows([](QWidget& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    ASSERT_EQ(xprm->GetXParams(0x800, &document, &result), S_OK);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(document, before);
}

TEST_F(WidgetsTest, TheHostKeepsARefusingPageAndEnterIgnoresAHiddenStart)
{
    ShownSheet shown(0x2);
    XparamDlg& sheet = shown.sheet;
    ui::XparamDialog& dialog = shown.dialog;
    ScriptedUi& ui = shown.ui;
    ASSERT_TRUE(shown.started);
    EXPECT_FALSE(dialog.button(sheet_id::kStart)->isVisible());
    EXPECT_EQ(sheet.tipResource(), 203) << "the page's activation was posted";
    EXPECT_TRUE(dialog.tipsPane()->toPlainText().contains("Local"));

    dialog.tabs()->setCurrentIndex(1);
    QLineEdit& connections = Find<QLineEdit>(*dialog.pageWidget(1), "control212");
    connections.selectAll();
    QTest::keyClicks(&connections, "9");
    dialog.tabs()->setCurrentIndex(2);
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1);
    EXPECT_EQ(sheet.activePosition(), 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, L"Please enter a positive number less than 7 for the number of connections.");

    QTest::keyClick(&dialog, Qt::Key_Return);
    EXPECT_FALSE(sheet.ended());

    const int shownHeight = dialog.height();
    dialog.button(sheet_id::kTipsButton)->click();
    EXPECT_FALSE(dialog.tipsPane()->isVisible());
    EXPECT_LT(dialog.height(), shownHeight);
    EXPECT_EQ(dialog.button(sheet_id::kTipsButton)->text(), "S&how Tips >>");
}

TEST_F(WidgetsTest, ChoosingLocalOnTheUrlPageRebuildsTheTabs)
{
    ShownSheet shown(0);
    ui::XparamDialog& dialog = shown.dialog;
    ASSERT_TRUE(shown.started);
    ASSERT_EQ(dialog.tabs()->count(), 13);
    QTest::mouseClick(&Find<QWidget>(*dialog.pageWidget(0), "control273"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(dialog.tabs()->count(), 9);
    EXPECT_EQ(dialog.tabs()->tabText(6), "Extensions");
    EXPECT_EQ(Find<QWidget>(*dialog.pageWidget(0), "control274").property("text").toString(), "file:///");
}

}  // namespace
}  // namespace xparam::testing
