// The Realms and FTP pages on real widgets (offscreen): typed values, the
// entry list and its buttons, and masked passwords.
#include "QtTestSupport.h"
#include "XparamTestSupport.h"

#include "xparam/ui/SheetWidgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace xparam::testing {
namespace {

class AccountPagesWidgetsTest : public XparamTest
{
protected:
    void SetUp() override { OffscreenApplication(); }
};

TEST_F(AccountPagesWidgetsTest, ARealmTypedAndAddedIsListedMaskedAndSaved)
{
    XparamDlg sheet(WebDocument(), 0, L"");
    ScriptedUi services;
    ui::XparamDialog dialog(sheet);
    ui::QtPoster poster(&dialog);
    sheet.SetPorts(services, poster);
    ASSERT_TRUE(sheet.OnInitDialog());
    dialog.show();
    QApplication::processEvents();

    QTabWidget& tabs = *dialog.tabs();
    int realms = -1, ftp = -1;
    for (int i = 0; i < tabs.count(); ++i) {
        realms = tabs.tabText(i) == "Realms" ? i : realms;
        ftp = tabs.tabText(i) == "FTP" ? i : ftp;
    }
    ASSERT_GE(realms, 0);
    ASSERT_GE(ftp, 0);
    tabs.setCurrentIndex(ftp);
    QApplication::processEvents();
    EXPECT_EQ(FindChild<QLineEdit>(dialog, "control292").echoMode(), QLineEdit::Password);
    tabs.setCurrentIndex(realms);
    QApplication::processEvents();
    // Several pages share control ids: look on the Realms page only.
    QWidget& page = *dialog.pageWidget(realms);
    EXPECT_EQ(FindChild<QLineEdit>(page, "control237").text(), "ROOT");
    EXPECT_EQ(FindChild<QLineEdit>(page, "control31").echoMode(), QLineEdit::Password);
    QTest::keyClicks(&FindChild<QLineEdit>(page, "control238"), "webmaster");
    QTest::keyClicks(&FindChild<QLineEdit>(page, "control31"), "secret12");
    FindChild<QPushButton>(page, "control24").click();
    QApplication::processEvents();
    QListWidget& list = FindChild<QListWidget>(page, "control259");
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.item(0)->text(), "ROOT - webmaster - ********");
    EXPECT_EQ(FindChild<QLineEdit>(page, "control237").text(), "");

    // Selected and removed, the entry waits in the fields; Add puts it back.
    list.setCurrentRow(0);
    FindChild<QPushButton>(page, "control23").click();
    QApplication::processEvents();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(FindChild<QLineEdit>(page, "control238").text(), "webmaster");
    FindChild<QPushButton>(page, "control24").click();
    QApplication::processEvents();
    EXPECT_EQ(list.count(), 1);

    FindChild<QPushButton>(dialog, "control1").click();
    QApplication::processEvents();
    ASSERT_EQ(sheet.result(), 1);
    const CStartupParms2 saved = ReadBack(sheet.document());
    ASSERT_EQ(saved.realms.size(), 1u);
    EXPECT_EQ(saved.realms[0].userName, L"webmaster");
    EXPECT_EQ(saved.realms[0].password, L"secret12");
}

}  // namespace
}  // namespace xparam::testing
