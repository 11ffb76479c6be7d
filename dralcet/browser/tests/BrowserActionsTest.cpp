// The player's actions on in-memory pages and on a window whose navigation
// fails as the test says.
#include "dralcet/browser/BrowserActions.h"
#include "dralcet/browser/DomSearch.h"
#include "dralcet/browser/MemoryBrowser.h"
#include "dralcet/browser/tests/FormPage.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace dralcet::browser;
using namespace dralcet::browser::fixtures;
using namespace std::chrono_literals;

namespace {

// A window whose navigations answer the given results in turn (then S_OK).
class FailingWindow : public MemoryWindow
{
public:
    std::vector<HRESULT> answers;
    std::vector<std::string> navigated;
    HRESULT NavigateNoCache(const std::string& url) override
    {
        navigated.push_back(url);
        if (navigated.size() > answers.size())
            return S_OK;
        return answers[navigated.size() - 1];
    }
};

// A fresh in-memory copy of the form page.
std::shared_ptr<MemoryDocument> FormDocument(const char* url = "http://site.test/form.htm")
{
    return std::make_shared<MemoryDocument>(url, kForm);
}

}  // namespace

TEST(GoToUrl, BusyBrowserIsTriedThreeTimesASecondApart)
{
    std::vector<std::chrono::milliseconds> pauses;
    CBrowserActions actions([&](std::chrono::milliseconds time) { pauses.push_back(time); });
    FailingWindow window;
    window.answers = {kRpcServerUnavailable, kRpcServerUnavailable, kRpcServerUnavailable};
    std::wstring error = L"old";
    EXPECT_FALSE(actions.GoToUrl(L"http://site.test/a", &window, error));
    EXPECT_EQ(window.navigated.size(), 3u);
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms, 1000ms}));
    EXPECT_EQ(error, L"BrowseTo: http://site.test/a Failed: Unexpected error. Please report to KIRVA Software. "
                     L"hr=800706ba");
}

TEST(GoToUrl, OutcomesByNavigateResult)
{
    struct Case
    {
        std::vector<HRESULT> answers;
        bool result;
        std::size_t calls;
        const wchar_t* error;
    };
    const Case cases[] = {
        {{}, true, 1, L""},
        {{kRpcServerUnavailable}, true, 2, L""},
        {{kRpcServerUnavailable, kRpcServerUnavailable}, true, 3, L""},
        {{kInvalidArgument}, false, 1,
         L"BrowseTo: u Failed: An Invalid Argument was passed to Navigate. Possibly a bad URL? hr=80070057"},
        {{kOutOfMemory}, false, 1, L"BrowseTo: u Failed: Internet Explorer is out of memory. hr=8007000e"},
        // Another failure ends the attempts at once.
        {{kRpcServerUnavailable, E_FAIL}, false, 2,
         L"BrowseTo: u Failed: Unexpected error. Please report to KIRVA Software. hr=80004005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        CBrowserActions actions([](std::chrono::milliseconds) {});
        FailingWindow window;
        window.answers = c.answers;
        std::wstring error;
        EXPECT_EQ(actions.GoToUrl(L"u", &window, error), c.result);
        EXPECT_EQ(window.navigated.size(), c.calls);
        EXPECT_EQ(error, c.error);
    }
}

TEST(GoToUrl, EmptyUrlOrNoWindowFailsAtOnceWithoutText)
{
    kirva::testing::LogCapture log;
    CBrowserActions actions([](std::chrono::milliseconds) { ADD_FAILURE() << "no pause"; });
    FailingWindow window;
    std::wstring error = L"old";
    EXPECT_FALSE(actions.GoToUrl(L"", &window, error));
    EXPECT_EQ(error, L"");
    EXPECT_FALSE(actions.GoToUrl(L"http://site.test/", nullptr, error));
    EXPECT_TRUE(window.navigated.empty());
}

TEST(FormActions, FieldsOfTheFixturePage)
{
    auto document = FormDocument("http://site.test/form.htm");
    CBrowserActions actions;
    // Text goes into text and password inputs, whatever the case of the type.
    EXPECT_TRUE(actions.InsertTextIntoForm(document.get(), kText, L"typed", L""));
    EXPECT_EQ(document->Value(kText), "typed");
    EXPECT_TRUE(actions.InsertTextIntoForm(document.get(), kPassword, L"secret", L""));
    EXPECT_TRUE(actions.InsertTextIntoForm(document.get(), kUntyped, L"plain", L""));
    for (int position : {int(kHidden), int(kSubmit), int(kCheck), int(kArea), 3, 99, -1})
        EXPECT_FALSE(actions.InsertTextIntoForm(document.get(), position, L"x", L"")) << position;
    EXPECT_EQ(document->Value(kHidden), "");
    EXPECT_FALSE(actions.InsertTextIntoForm(nullptr, kText, L"x", L""));

    EXPECT_TRUE(actions.InsertIntoTextArea(document.get(), kArea, L"long text"));
    EXPECT_EQ(document->Value(kArea), "long text");
    EXPECT_FALSE(actions.InsertIntoTextArea(document.get(), kText, L"x"));

    // Boxes and buttons are set without a click.
    EXPECT_TRUE(actions.ChangeCheckBoxState(document.get(), kCheck, true));
    EXPECT_TRUE(document->Checked(kCheck));
    EXPECT_TRUE(actions.ChangeCheckBoxState(document.get(), kCheck, false));
    EXPECT_FALSE(document->Checked(kCheck));
    EXPECT_FALSE(actions.ChangeCheckBoxState(document.get(), kRadio, true));
    EXPECT_TRUE(actions.SelectRadioButton(document.get(), kRadio, true));
    EXPECT_TRUE(document->Checked(kRadio));
    EXPECT_FALSE(actions.SelectRadioButton(document.get(), kCheck, true));
    EXPECT_TRUE(document->fired.empty());

    // A list fires onchange then onclick, and only the handlers it has.
    EXPECT_TRUE(actions.SelectPullDownItem(document.get(), kSelect1, 1, L""));
    EXPECT_EQ(document->SelectedIndex(kSelect1), 1);
    EXPECT_EQ(document->fired, (std::vector<MemoryDocument::Fired>{{kSelect1, "onchange"}, {kSelect1, "onclick"}}));
    document->fired.clear();
    EXPECT_TRUE(actions.SelectPullDownItem(document.get(), kSelect2, 1, L""));
    EXPECT_EQ(document->SelectedIndex(kSelect2), 1);
    EXPECT_TRUE(document->fired.empty());
    EXPECT_FALSE(actions.SelectPullDownItem(document.get(), kText, 0, L""));
    EXPECT_FALSE(actions.SelectPullDownItem(document.get(), kSelect2, -1, L""));
}

TEST(FormActions, HashFindsAMovedFieldAndAMissFallsBackOnlyWhereAllowed)
{
    // Two paragraphs before the form move every field by two positions.
    std::string moved = kForm;
    moved.replace(moved.find("<form"), 5, "<p>1</p><p>2</p><form");
    MemoryWindow recorded, played;
    recorded.Load("http://site.test/form.htm", kForm);
    played.Load("http://site.test/form.htm", moved);
    CBrowserActions actions;
    auto hashAt = [&](int position) {
        auto element = recorded.Dom()->ElementAt(position);
        std::wstring identity;
        return CDomSearch().GenerateUniqueString(recorded.Dom().get(), &*element, identity, false);
    };
    EXPECT_TRUE(actions.InsertTextIntoForm(played.Dom().get(), kText, L"found", hashAt(kText)));
    EXPECT_EQ(played.Dom()->Value(kText + 2), "found");
    EXPECT_TRUE(actions.SelectPullDownItem(played.Dom().get(), kSelect2, 0, hashAt(kSelect2)));
    EXPECT_EQ(played.Dom()->SelectedIndex(kSelect2 + 2), 0);

    // A hash that matches nothing: FindAnElement takes an element of the tag
    // at the position, SelectPullDownItem does not.
    const std::wstring nothing = CDomSearch::HashOfIdentity(L"no such list");
    auto taken = actions.FindAnElement(played.Dom().get(), kSelect2 + 2, L"SELECT", nothing);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->position, kSelect2 + 2);
    EXPECT_FALSE(actions.FindAnElement(played.Dom().get(), kSelect2 + 1, L"SELECT", nothing));
    EXPECT_FALSE(actions.SelectPullDownItem(played.Dom().get(), kSelect2 + 2, 1, nothing));
    EXPECT_EQ(played.Dom()->SelectedIndex(kSelect2 + 2), 0);
    EXPECT_FALSE(actions.FindAnElement(played.Dom().get(), -1, L"SELECT", L""));
}

TEST(FormActions, EventsFireOnlyWhereTheElementHasAHandler)
{
    auto document = FormDocument("http://site.test/form.htm");
    CBrowserActions actions;
    actions.FireElementEvents(document.get(), kCheck, {L"onmouseover", L"onclick", L"onchange"});
    EXPECT_EQ(document->fired, (std::vector<MemoryDocument::Fired>{{kCheck, "onclick"}}));
    EXPECT_TRUE(actions.FireHTMLElementEvent(document.get(), kText, L"onfocus"));
    EXPECT_FALSE(actions.FireHTMLElementEvent(document.get(), kText, L""));
    EXPECT_FALSE(actions.FireHTMLElementEvent(nullptr, kText, L"onclick"));
}

TEST(PageTests, TextWithAndWithoutCase)
{
    auto document = FormDocument("http://site.test/form.htm");
    CBrowserActions actions;
    struct Case
    {
        bool caseSensitive;
        const wchar_t* text;
        bool present;
    };
    for (const Case& c : {Case{false, L"hello", true}, Case{true, L"hello", false}, Case{true, L"HELLO", true},
                          Case{false, L"say hello to", true}, Case{false, L"say  hello", false},
                          Case{false, L"goodbye", false}}) {
        SCOPED_TRACE(kirva::WideToUtf8(c.text));
        EXPECT_EQ(actions.PresenceOfText(document.get(), c.caseSensitive, c.text), c.present);
        EXPECT_EQ(actions.AbsenceOfText(document.get(), c.caseSensitive, c.text), !c.present);
    }
    EXPECT_FALSE(actions.PresenceOfText(nullptr, false, L"hello"));
    EXPECT_FALSE(actions.AbsenceOfText(nullptr, false, L"hello"));
}

TEST(PageTests, ImageByItsResolvedSourceInAnyCase)
{
    auto document = FormDocument("http://site.test/dir/form.htm");
    CBrowserActions actions;
    EXPECT_TRUE(actions.ImageOnPage(document.get(), L"http://site.test/Img/Logo.GIF"));
    EXPECT_TRUE(actions.ImageOnPage(document.get(), L"HTTP://SITE.TEST/img/logo.gif"));
    EXPECT_TRUE(actions.ImageOnPage(document.get(), L"http://site.test/dir/pics/b.gif"));
    EXPECT_FALSE(actions.ImageOnPage(document.get(), L"/Img/Logo.GIF"));
    EXPECT_FALSE(actions.ImageOnPage(document.get(), L"http://site.test/Img/Logo"));
    EXPECT_FALSE(actions.ImageOnPage(document.get(), L""));
    EXPECT_FALSE(actions.ImageOnPage(nullptr, L"http://site.test/Img/Logo.GIF"));

    // The body's background counts as written, with its case.
    MemoryDocument background("http://site.test/", "<body background=\"tiles/Bg.png\"><p>x</p></body>");
    EXPECT_TRUE(actions.ImageOnPage(&background, L"tiles/Bg.png"));
    EXPECT_FALSE(actions.ImageOnPage(&background, L"tiles/bg.png"));
}
