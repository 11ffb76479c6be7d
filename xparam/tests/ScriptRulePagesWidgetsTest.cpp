// The Sentrels and Corvisk pages in the real sheet: the registered object
// opens on the page its flag names, a user's clicks and keys make a rule and
// record a script (the stand-in recorder named by KIRVA_RECORDER), and OK
// hands back a document that keeps them.
#include "QtTestSupport.h"
#include "XparamTestSupport.h"

#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "sentrels/SentrelLoader.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <fstream>

namespace xparam::testing {
namespace {

template <class W>
W& Child(QWidget& parent, const char* name)
{
    W* found = parent.findChild<W*>(name);
    if (!found)
        throw std::runtime_error(std::string("no widget ") + name);
    return *found;
}

class ScriptRulePagesWidgetsTest : public XparamTest
{
protected:
    void SetUp() override
    {
        OffscreenApplication();
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCANPARMS_LIBRARY), S_OK);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(L"Xparam.Xprm_vt", &clsid), S_OK);
        ASSERT_EQ(kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, xprm), S_OK);
    }
    kirva::com::ComPtr<IXprm2> xprm;
};

TEST_F(ScriptRulePagesWidgetsTest, ARuleMadeOnTheSentrelsPageComesBackInTheDocument)
{
    QString tab;
    QStringList tree;
    WhenDialogShows([&](QWidget& dialog) {
        auto& tabs = Child<QTabWidget>(dialog, nullptr);
        tab = tabs.tabText(tabs.currentIndex());
        QWidget& page = *tabs.currentWidget();
        Child<QComboBox>(page, "control365").activated(1);
        Child<QComboBox>(page, "control366").activated(7);
        QTest::keyClicks(&Child<QLineEdit>(page, "control44"), "NoApplets");
        QLineEdit& path = Child<QLineEdit>(page, "control43");
        path.selectAll();
        QTest::keyClicks(&path, "/shop");
        Child<QPushButton>(page, "control24").click();
        auto& rules = Child<QTreeWidget>(page, "control367");
        for (int i = 0; i < rules.topLevelItemCount(); ++i) {
            tree << rules.topLevelItem(i)->text(0);
            for (int j = 0; j < rules.topLevelItem(i)->childCount(); ++j)
                tree << "  " + rules.topLevelItem(i)->child(j)->text(0);
        }
        Child<QPushButton>(dialog, "control1").click();
    });
    BSTR document = WebDocument();
    BSTR selected;
    INT result = 0;
    ASSERT_EQ(xprm->GetXParams2(0x800 | xprm_flags::kSentrelPage, &document, &result, &selected), S_OK);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(tab, "Sentrels");
    EXPECT_EQ(tree, (QStringList{"/shop", "  NoApplets : Absence of Java applet."}));

    const CStartupParms2 out = ReadBack(document);
    ASSERT_EQ(out.Sentrels.size(), 1u);
    EXPECT_EQ(out.Sentrels.begin()->path(), L"/shop");
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    ASSERT_EQ(LoadSentrelsFromTree(out.extended_settings, rules, tests, next), 0);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.begin()->second.fields().category, L"~Vantrel~");
    EXPECT_EQ(tests.begin()->second.fields().expression, L"<\\s*applet[^<]*>");
    EXPECT_EQ(tests.begin()->second.syntaxFlags(), 0x2107u);
}

TEST_F(ScriptRulePagesWidgetsTest, AScriptRecordedOnTheCorviskPageIsListedAndKept)
{
    // The stand-in waits for the go file, which the test makes from a timer
    // that fires while the launch waits: the window is painted but closed.
    const std::string log = home.path() + "/recorder-args";
    kirva::testing::ScopedEnvironment env("KIRVA_RECORDER", KIRVA_FAKE_RECORDER);
    env.set("KIRVA_FAKE_RECORDER", "wait");
    env.set("KIRVA_FAKE_RECORDER_EVENT", "RECORDINGDONE");
    env.set("KIRVA_FAKE_RECORDER_LOG", log.c_str());
    QString tab, description;
    QStringList rows;
    bool enabledAfter = false;
    int enabledWhileRecording = -1;
    WhenDialogShows([&](QWidget& dialog) {
        auto& tabs = Child<QTabWidget>(dialog, nullptr);
        tab = tabs.tabText(tabs.currentIndex());
        QWidget& page = *tabs.currentWidget();
        QLineEdit& edit = Child<QLineEdit>(page, "control42");
        description = edit.text();
        edit.selectAll();
        QTest::keyClicks(&edit, "Log in");
        QTimer::singleShot(0, [&] {
            enabledWhileRecording = dialog.isEnabled() ? 1 : 0;
            std::ofstream(log + ".go") << "go";
        });
        Child<QPushButton>(page, "control407").click();
        enabledAfter = dialog.isEnabled();
        auto& list = Child<QTreeWidget>(page, "control410");
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            rows << list.topLevelItem(i)->text(0) + " | " + list.topLevelItem(i)->text(1);
        Child<QPushButton>(dialog, "control1").click();
    });
    BSTR document = WebDocument();
    BSTR selected = L"http://www.site.example/login.htm";
    INT result = 0;
    ASSERT_EQ(xprm->GetXParams2(0x800 | xprm_flags::kCorviskPage, &document, &result, &selected), S_OK);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(tab, "Corvisk");
    EXPECT_EQ(description, "enter description now for  http://www.site.example/login.htm");
    EXPECT_EQ(enabledWhileRecording, 0);
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ(rows, QStringList{"Log in | http://www.site.example/login.htm"});

    CStartupParms2 out = ReadBack(document);
    CXTreeNode* scripts = CXTree::findChild(out.extended_settings.root(), L"CCorviskScripts");
    ASSERT_TRUE(scripts);
    const CXTreeNode* step = CXTree::findChild(scripts, L"BROWSETO");
    ASSERT_TRUE(step);
    EXPECT_EQ(std::wstring(step->getAttribute(L"URLREFERENCE")), L"http://www.site.example/login.htm");
}

}  // namespace
}  // namespace xparam::testing
