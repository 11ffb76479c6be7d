// The Extensions page: the fixed built-ins, and the site's own extensions
// added (duplicates too), taken back to edit and removed.
#include "ListPagesSupport.h"

#include "xparam/ExtensionsPage.h"

namespace xparam::testing {
namespace {

using namespace extensions_id;

class ExtensionsPageTest : public XparamTest
{
};

TEST_F(ExtensionsPageTest, BuiltInsStayAndSiteExtensionsAreEdited)
{
    Sheet sheet(Settings([](CStartupParms2& p) {
        p.start_URI = L"http://www.site.example/";
        p.HTML_extensions = {L"php"};
    }));
    ShowPage(sheet, PageSlot::Extensions);
    auto& page = PageOf<CHTMLExtensionsPage>(sheet, PageSlot::Extensions);
    ASSERT_EQ(page.builtInCount(), 11);
    EXPECT_EQ(page.lines().front(), L"html");
    EXPECT_EQ(page.lines()[10], L"swf");
    EXPECT_EQ(page.lines().back(), L"php");

    for (int builtIn : {0, 10}) {
        page.SelectLine(builtIn);
        sheet.Command(page, kRemove);
        sheet.Command(page, kEdit);
        EXPECT_EQ(page.lines().size(), 12u);
        EXPECT_EQ(page.controls().text(kText), L"");
    }

    for (int i = 0; i < 2; ++i) {
        page.controls().setText(kText, L"xhtml");
        sheet.Command(page, kAdd);
    }
    page.controls().setText(kText, L"");
    sheet.Command(page, kAdd);  // nothing typed: nothing added
    EXPECT_EQ(sheet.dlg.params().HTML_extensions, (std::vector<CStdStr>{L"php", L"xhtml", L"xhtml"}));

    // Removed, it waits in the field; Add puts it back at the end.
    page.SelectLine(11);
    sheet.Command(page, kRemove);
    EXPECT_EQ(page.controls().text(kText), L"php");
    sheet.Command(page, kAdd);
    sheet.dlg.OnOK();
    ASSERT_EQ(sheet.dlg.result(), 1);
    EXPECT_EQ(ReadBack(sheet.dlg.document()).HTML_extensions, (std::vector<CStdStr>{L"xhtml", L"xhtml", L"php"}));
}

}  // namespace
}  // namespace xparam::testing
