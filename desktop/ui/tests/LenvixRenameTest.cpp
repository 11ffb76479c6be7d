// A rename through the document on the real engine, asked on the real Lenvix
// window and answered with OK: the pages that link to the file are repaired.
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE)
#include "desktop/ui/LenvixDialogs.h"
#include "RealEngineSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;

class LenvixRenameTest : public testing::RealEngineTest
{
};

TEST_F(LenvixRenameTest, OkOnTheRealWindowRepairsTheLinksToTheRenamedPage)
{
    testing::OffscreenApplication();
    const std::string home = std::getenv("KIRVA_HOME");
    const std::string site = home + "/site";
    const std::string map = testing::ScanExampleSite(site);
    ASSERT_TRUE(std::filesystem::exists(map));

    ui::QtLenvix lenvix(nullptr);
    FileOpsPorts fileOps;
    fileOps.lenvix = &lenvix;
    DocumentPorts ports{&box, &exit, &poster, &adaptors};
    ports.fileOps = &fileOps;
    // Whatever modal window the run opens: its message, then OK.
    std::string title, message;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            return;
        title = window->windowTitle().toStdString();
        if (auto* label = window->findChild<QLabel*>(QString::number(CLenvixDlg::kIdMessage)))
            message = label->text().toStdString();
        if (auto* ok = window->findChild<QPushButton*>(QString::number(CLenvixDlg::kIdOk)))
            ok->click();
    });
    answer.start(20);
    {
        KVTLDoc doc(ports);
        ASSERT_NO_FATAL_FAILURE(OpenMap(doc, map));
        std::string error;
        bool placeholder = false;
        ASSERT_EQ(doc.RenameItem(site + "/about.html", site + "/about-us.html", error, placeholder), 1) << error;
        EXPECT_TRUE(doc.CloseScanner());
    }
    answer.stop();
    EXPECT_EQ(title, "KIRVA Vantrel Lenvix");
    // The engine's count: the start page and the FAQ link to the page.
    EXPECT_NE(message.find(" links, in 2 files, will be affected"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(site + "/about-us.html"));
    EXPECT_FALSE(std::filesystem::exists(site + "/about.html"));
    std::ifstream index(site + "/index.html"), faq(site + "/docs/faq.html");
    const std::string indexText(std::istreambuf_iterator<char>(index), {});
    const std::string faqText(std::istreambuf_iterator<char>(faq), {});
    EXPECT_NE(indexText.find("href=\"about-us.html\""), std::string::npos) << indexText;
    EXPECT_NE(faqText.find("href=\"../about-us.html\""), std::string::npos) << faqText;
}

}  // namespace
}  // namespace kirva::desktop
#endif
