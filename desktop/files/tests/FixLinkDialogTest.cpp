// The Fix Link dialog's rules: an empty URL keeps it open with its message,
// and the Browse filter in the file dialog's form.
#include "desktop/files/FixLinkDialog.h"

#include <gtest/gtest.h>

#include <string>

namespace kirva::desktop {
namespace {

TEST(FixLinkDlgTest, AnEmptyUrlIsRefusedWithItsMessage)
{
    const struct
    {
        const char* url;
        int result;
    } cases[] = {{"", 0}, {"   ", 0}, {"docs/faq.html", 1}, {"http://127.0.0.1/a.html", 1}};
    for (const auto& c : cases) {
        CFixLinkDlg dialog;
        dialog.SetUrl(c.url);
        std::string error;
        EXPECT_EQ(dialog.OnOK(error), c.result) << c.url;
        EXPECT_EQ(error, c.result ? "" : "You cannot enter an empty URL. If you do not wish to fix this link, click "
                                         "'Cancel'");
    }
    EXPECT_EQ(CFixLinkDlg::OnCancel(), 2);
}

TEST(FixLinkDlgTest, TheBrowseFilterOffersPagesAspJspAndAllFiles)
{
    EXPECT_EQ(CFixLinkDlg::NameFilters(CFixLinkDlg::kFilter),
              "HTML Documents (.htm;.html;.shtm;.shtml;.stm;.stml) (*.htm *.html *.shtm *.shtml *.stm *.stml);;"
              "Active Server Pages (*.asp) (*.asp);;Java Server Pages(.jsp;.jspf;.jsf) (*.jsp *.jspf *.jsf);;"
              "All Files (*.*) (*.*)");
    EXPECT_EQ(CFixLinkDlg::NameFilters(""), "");
    EXPECT_EQ(CFixLinkDlg::NameFilters("Pages|*.htm|"), "Pages (*.htm)");
}

}  // namespace
}  // namespace kirva::desktop
