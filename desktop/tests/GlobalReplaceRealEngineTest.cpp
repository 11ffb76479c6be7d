// A global replace over a copy of the example site with the real engine's
// report of HTML pages, then a rescan that finds the new text where the old
// one was and nowhere else.
#if defined(KIRVA_ADAPTOR_LIBRARY) && defined(KIRVA_VANTREL_EXE) && defined(KIRVA_ENGINE_SERVER)
#include "FindTestSupport.h"
#include "RealEngineSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;
using findr::CDlgFindReplace;

class GlobalReplaceRealEngine : public testing::RealEngineTest
{
protected:
    // The program scans the copy into a site map.
    std::string Scan(const std::string& name)
    {
        const std::string map = home + "/" + name + ".xkvt";
        kirva::testing::WaitForExit(
            kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map}), 120s);
        EXPECT_TRUE(std::filesystem::exists(map));
        return map;
    }
    // Each page of the global list with its row after a run on `map`.
    std::map<std::string, std::string> Run(const std::string& map, const std::string& find, const std::string& replace,
                                           bool replacing)
    {
        testing::HeadlessFindWindows windows;
        std::map<std::string, std::string> rows;
        poster.queue.clear();  // the open waits for this map's answer
        KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
        EXPECT_NO_FATAL_FAILURE(OpenMap(doc, map));
        doc.SetFindWindows(&windows);
        box.answers.push_back(kIdYes);
        doc.OnGlobalFindReplace();
        testing::HeadlessFindWindow* global = windows.Last(true);
        EXPECT_NE(global, nullptr);
        if (!global)
            return rows;
        global->checked[CDlgFindReplace::kIgnoreCase] = false;
        global->find = find;
        global->replace = replace;
        if (replacing)
            global->rules().OnReplace();
        else
            global->rules().OnFindNext();
        for (const auto& e : global->rules().list().entries())
            rows[std::filesystem::relative(e.path, site).generic_string()] = e.status + " " + e.matches;
        EXPECT_TRUE(doc.CloseScanner());
        return rows;
    }
    std::string home = std::getenv("KIRVA_HOME");
    std::string site = home + "/site";
    std::string settings = home + "/copy.xprm";
};

TEST_F(GlobalReplaceRealEngine, EveryPageHoldingTheTextChangesAndTheRescanSeesIt)
{
    std::filesystem::copy(KIRVA_EXAMPLE_SITE, site, std::filesystem::copy_options::recursive);
    ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
    testing::WriteExampleSettings(site, home + "/reports", settings);
    const std::string before = Scan("before");

    const auto replaced = Run(before, "Home", "Start page", true);
    EXPECT_EQ(replaced, (std::map<std::string, std::string>{{"about.html", "No changes made Found 0"},
                                                            {"docs/faq.html", "No changes made Found 0"},
                                                            {"docs/guide.html", "Find and Replace completed Found 1"},
                                                            {"index.html", "No changes made Found 0"},
                                                            {"news.html", "Find and Replace completed Found 1"},
                                                            {"team.html", "Could not retrieve file Found 0"}}));
    // The image is no HTML page; the page a link names but that is missing
    // cannot be read; the lower-case word stays.
    std::ifstream about(site + "/about.html");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(about), {}).find(">home</a>"), std::string::npos);

    const std::string after = Scan("after");
    const auto found = Run(after, "Start page", "", false);
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"about.html", "Find completed Found 0"},
                                                         {"docs/faq.html", "Find completed Found 0"},
                                                         {"docs/guide.html", "Find completed Found 1"},
                                                         {"index.html", "Find completed Found 0"},
                                                         {"news.html", "Find completed Found 1"},
                                                         {"team.html", "Could not retrieve file Found 0"}}));
}

}  // namespace
}  // namespace kirva::desktop
#endif
