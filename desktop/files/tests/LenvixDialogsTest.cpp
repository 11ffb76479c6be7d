// The link-repair dialogs' rules: the Lenvix dialog's states by kind and link
// count, its answers, and the undo question.
#include "desktop/files/LenvixDialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace kirva::desktop {
namespace {

struct LenvixCase
{
    const char* name;
    int mode;
    int links;
    bool placeholdersAllowed;
    bool repair, noRepair, radios, placeholderEnabled, details;
    const char* message;
    const char* placeholderText;
    const char* explanation;
};

constexpr const char* kMovedExplanation =
    "Choosing to fix all affected links will fix links in files that point to the files being moved as well as all "
    "links in the files that are being moved.";
constexpr const char* kCopiedExplanation =
    "Choosing to fix all affected links will fix links in files that point to the files being copied as well as all "
    "links in the files that are being copied.";
constexpr const char* kDeleteExplanation =
    "Deleting the selected items will affect visitors to this site if they have made bookmarks to the file(s).\n"
    "If visitors follow a bookmark to a file that has been deleted, an HTTP error will be displayed in their Web "
    "browser.";
constexpr const char* kMoved = "Leave \"This page has &moved\" messages.";
constexpr const char* kRemoved = "Leave \"This page has been re&moved\" message(s).";

TEST(LenvixDlgTest, StatesAndTextsByKindAndLinkCount)
{
    const LenvixCase cases[] = {
        {"move with links", 0, 5, true, true, false, true, true, true,
         "KIRVA Vantrel has detected:\n\n5 links, in 3 files, will be affected by this operation:\nKIRVA Vantrel can "
         "fix them all.",
         kMoved, kMovedExplanation},
        {"move, placeholders not allowed", 0, 5, false, true, false, true, false, true,
         "KIRVA Vantrel has detected:\n\n5 links, in 3 files, will be affected by this operation:\nKIRVA Vantrel can "
         "fix them all.",
         kMoved, kMovedExplanation},
        {"move without links", 0, 0, true, false, true, false, true, false,
         "KIRVA Vantrel has detected:\n\n0 links, in 3 files, will be affected by this operation:\nKIRVA Vantrel can "
         "fix them all.",
         kMoved, kMovedExplanation},
        {"delete with links", 1, 5, true, true, false, false, true, true,
         "KIRVA Vantrel has detected:\n\n5 links, in 3 files, will be affected by this operation", kRemoved,
         kDeleteExplanation},
        {"delete, placeholders not allowed", 1, 5, false, true, false, false, false, true,
         "KIRVA Vantrel has detected:\n\n5 links, in 3 files, will be affected by this operation", kRemoved,
         kDeleteExplanation},
        {"delete without links", 1, 0, true, false, true, false, true, false,
         "KIRVA Vantrel has detected:\n\n0 links, in 3 files, will be affected by this operation", kRemoved,
         kDeleteExplanation},
        {"copy with links", 2, 5, true, false, true, false, false, true,
         "KIRVA Vantrel has determined that no links will be affected by this operation.", kMoved, kCopiedExplanation},
        {"copy without links", 2, 0, true, false, true, false, false, false,
         "KIRVA Vantrel has determined that no links will be affected by this operation.", kMoved, kCopiedExplanation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLenvixDlg dialog({3, c.mode, c.links, c.placeholdersAllowed, "details"});
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.Title(), "KIRVA Vantrel Lenvix");
        EXPECT_EQ(dialog.Repair(), c.repair);
        EXPECT_EQ(dialog.NoRepair(), c.noRepair);
        EXPECT_EQ(dialog.RadiosEnabled(), c.radios);
        EXPECT_EQ(dialog.PlaceholderEnabled(), c.placeholderEnabled);
        EXPECT_FALSE(dialog.Placeholder());
        EXPECT_EQ(dialog.DetailsEnabled(), c.details);
        EXPECT_EQ(dialog.Message(), c.message);
        EXPECT_EQ(dialog.PlaceholderText(), c.placeholderText);
        EXPECT_EQ(dialog.Explanation(), c.explanation);
        // Opened and closed with OK as it stands.
        EXPECT_EQ(dialog.OnOK(), c.repair ? kLenvixRepair : kLenvixNoRepair);
    }
}

TEST(LenvixDlgTest, OkAnswersWithTheCheckedControlsAndCancelWithZero)
{
    const struct
    {
        bool repair, placeholder;
        int answer;
    } cases[] = {
        {true, false, kLenvixRepair},
        {false, false, kLenvixNoRepair},
        {true, true, kLenvixRepair | kLenvixPlaceholder},
        {false, true, kLenvixNoRepair | kLenvixPlaceholder},
    };
    for (const auto& c : cases) {
        CLenvixDlg dialog({1, 0, 2, true, ""});
        dialog.OnInitDialog();
        dialog.SetRepair(c.repair);
        dialog.SetPlaceholder(c.placeholder);
        EXPECT_EQ(dialog.OnOK(), c.answer);
    }
    EXPECT_EQ(CLenvixDlg::OnCancel(), 0);
    // A box that could not be checked adds nothing.
    CLenvixDlg copy({1, 2, 2, true, ""});
    copy.OnInitDialog();
    copy.SetPlaceholder(true);
    EXPECT_EQ(copy.OnOK(), kLenvixNoRepair);
}

TEST(LenvixDlgTest, DetailsKeepTheEnginesTextAsItCame)
{
    const std::string text = "index.html\r\n  about.html -> about-us.html\r\n";
    CDetailsDlg details(text);
    EXPECT_EQ(details.Text(), text);
    CLenvixDlg dialog({1, 0, 1, true, text});
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.Details(), text);
}

TEST(ConfirmUndoDlgTest, TheQuestionAnEmptyLineAndTheDescription)
{
    CConfirmUndoDlg dialog;
    dialog.SetMessage("Are you sure you want to undo the operation:", "Create Folder:\r\n/site/new");
    EXPECT_EQ(dialog.Text(), "Are you sure you want to undo the operation:\r\n\r\nCreate Folder:\r\n/site/new");
    EXPECT_EQ(CConfirmUndoDlg::ResultOf(CConfirmUndoDlg::kIdYes), 1);
    EXPECT_EQ(CConfirmUndoDlg::ResultOf(CConfirmUndoDlg::kIdNo), 2);
}

}  // namespace
}  // namespace kirva::desktop
