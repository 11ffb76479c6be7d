// The capture rules on reports made in the test: which clicks and mouse-overs
// are recorded, the image test's questions, and which form fields become the
// Form step.
#include "dralcet/recorder/capture/tests/CaptureTesting.h"

#include "common/crypt/CCrypto.h"
#include "platform/core/TextConv.h"

#include <regex>

using namespace dralcet::recorder;
using namespace dralcet::recorder::testing;

namespace {

class CaptureRules : public ParserFixture
{
protected:
    CDomEvents Document(unsigned options)
    {
        return CDomEvents({"s", "f", 1}, options, L"", image, [this](const std::wstring& text, const std::wstring&) {
            asked.push_back(text);
            return answer;
        });
    }
    // The Form steps with each hash shown as "#".
    std::string FormSteps(CDomEvents& document)
    {
        document.WriteForms(*parser, L"0");
        return std::regex_replace(kirva::WideToUtf8(Steps()), std::regex("Hash=\"[0-9a-f]{32}\""), "Hash=\"#\"");
    }
    ImageTestState image;
    std::vector<std::wstring> asked;
    bool answer = true;
};

Json Click(const Json& element, const std::string& type = {}, bool img = false, Json parentHref = nullptr)
{
    return Json{{"k", "click"}, {"e", element}, {"id", ""}, {"type", type}, {"img", img},
                {"src", img ? "http://a.test/i.gif" : ""}, {"parentHref", parentHref}};
}

// Five text fields, a check box, a list, a hidden field and a button.
std::vector<Json> LoginForm(const std::string& second = "", bool checked = false, int index = 0)
{
    return {Field(10, "INPUT", "text", "a", ""),      Field(11, "INPUT", "text", "b", second),
            Field(12, "INPUT", "text", "c", "keep"),  Field(13, "INPUT", "text", "d", ""),
            Field(14, "INPUT", "text", "e", ""),      Field(15, "INPUT", "checkbox", "f", "on", checked),
            Field(16, "SELECT", "select-one", "g", "", false, index),
            Field(18, "INPUT", "hidden", "h", "x"),   Field(19, "INPUT", "submit", "go", "Go"),
            Field(20, "BUTTON", "submit", "b2", "")};
}

}  // namespace

TEST_F(CaptureRules, WhichClicksAreRecorded)
{
    const struct
    {
        const char* tag;
        const char* type;
        bool recorded;
    } cases[] = {{"A", "", true},           {"INPUT", "text", false},   {"INPUT", "checkbox", false},
                 {"INPUT", "radio", false}, {"INPUT", "password", false}, {"SELECT", "select-one", false},
                 {"TEXTAREA", "textarea", false}, {"INPUT", "submit", true}, {"INPUT", "IMAGE", true},
                 {"INPUT", "button", true}, {"BUTTON", "submit", true}, {"DIV", "", true}};
    auto document = Document(capture::kOptionHashing);
    for (const auto& c : cases) {
        auto notice = document.Report(Click(Element(5, c.tag, {"name", "n"}), c.type));
        EXPECT_EQ(notice.has_value(), c.recorded) << c.tag << " " << c.type;
        if (notice) {
            EXPECT_EQ(notice->code, capture::kNotifyClick);
            EXPECT_EQ(notice->record->position, 5);
            EXPECT_EQ(notice->record->tagName, kirva::AnsiToWide(c.tag));
            EXPECT_EQ(notice->record->hash.size(), 32u) << "hashed with hashing on";
            EXPECT_EQ(notice->record->window, (DocumentKey{"s", "f", 1}));
        }
    }
    auto unhashed = Document(0);
    auto notice = unhashed.Report(Click(Element(5, "A", {"href", "/x.htm"})));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->record->hash.empty());
}

TEST_F(CaptureRules, MouseOversOnlyWhenAskedAndNotOnTheBody)
{
    auto over = [](const char* tag, const char* start, Json parent) {
        return Json{{"k", "over"}, {"p", 7}, {"tag", tag}, {"id", ""}, {"start", start}, {"parentStart", parent}};
    };
    const struct
    {
        Json report;
        bool recorded;
    } cases[] = {
        {over("BODY", "<body onmouseover=\"x()\"", nullptr), false},
        {over("IMG", "<img src=\"a.gif\"", "<a href=\"/\" onmouseover=\"swap()\""), true},
        {over("IMG", "<img src=\"a.gif\"", "<a href=\"/\""), false},
        {over("IMG", "<img src=\"a.gif\"", nullptr), false},
        {over("DIV", "<div", "<td onmouseover=\"x()\""), false},
        {over("DIV", "<div onmouseover=\"x()\"", nullptr), true},
        {over("SPAN", "<span class=\"s\"", nullptr), true},
    };
    auto document = Document(capture::kOptionMouseOvers);
    auto quiet = Document(0);
    for (const auto& c : cases) {
        auto notice = document.Report(c.report);
        EXPECT_EQ(notice.has_value(), c.recorded) << c.report.dump();
        if (notice) {
            EXPECT_EQ(notice->code, capture::kNotifyMouseOver);
            EXPECT_EQ(notice->record->tagName, kirva::AnsiToWide(c.report["tag"].get<std::string>()));
            EXPECT_EQ(notice->record->position, 7);
        }
        EXPECT_FALSE(quiet.Report(c.report)) << "mouse-overs not recorded";
    }
}

TEST_F(CaptureRules, ImageTestYesAndNo)
{
    auto document = Document(0);
    const Json imageInLink = Click(Element(9, "IMG", {"src", "i.gif"}), "", true, true);
    const Json imageAlone = Click(Element(9, "IMG", {"src", "i.gif"}), "", true, false);
    image.armed = true;
    auto yes = document.Report(imageInLink);
    ASSERT_TRUE(yes);
    EXPECT_EQ(yes->code, capture::kNotifyImageTest);
    EXPECT_EQ(yes->record->imageSource, L"http://a.test/i.gif");
    EXPECT_EQ(asked, std::vector<std::wstring>{L"http://a.test/i.gif"});
    EXPECT_TRUE(image.armed);
    EXPECT_EQ(image.pending, 9) << "until the next navigation";
    // While an image is pending, clicks are normal clicks.
    auto normal = document.Report(imageInLink);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->code, capture::kNotifyClick);
    EXPECT_EQ(asked.size(), 1u);

    answer = false;
    image = {true, -1};
    EXPECT_FALSE(document.Report(imageInLink)) << "No inside a link";
    EXPECT_TRUE(image.armed);
    EXPECT_EQ(image.pending, 9);

    image = {true, -1};
    EXPECT_FALSE(document.Report(imageAlone)) << "No outside a link";
    EXPECT_FALSE(image.armed);
    EXPECT_EQ(image.pending, -1);
    image = {true, -1};
    EXPECT_FALSE(document.Report(imageAlone));
    EXPECT_EQ(asked.size(), 4u) << "armed again, the next image click asks again";

    image = {true, -1};
    auto link = document.Report(Click(Element(3, "A", {"href", "/x"})));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->code, capture::kNotifyClick);
    EXPECT_FALSE(image.armed) << "a click on something else ends the test";
}

TEST_F(CaptureRules, UntouchedFormsWriteNothingWithHashing)
{
    auto document = Document(capture::kOptionHashing);
    document.Report({{"k", "load"}, {"state", State({LoginForm()})}});
    document.Report({{"k", "state"}, {"state", State({LoginForm()})}});
    document.GeneratePendingScriptOutput();
    EXPECT_EQ(FormSteps(document), "");
}

TEST_F(CaptureRules, ChangedFieldsOnlyWithHashing)
{
    auto document = Document(capture::kOptionHashing);
    document.Report({{"k", "load"}, {"state", State({LoginForm()})}});
    document.Report({{"k", "state"}, {"state", State({LoginForm("typed", true, 2)})}});
    document.GeneratePendingScriptOutput();
    EXPECT_EQ(FormSteps(document), "<Form Pos=\"0\" TargetId=\"0\"><TextInput Hash=\"#\" Pos=\"11\">typed</TextInput>"
                                   "<checkbox Hash=\"#\" Pos=\"15\" state=\"select\"/>"
                                   "<SelectItem Hash=\"#\" Pos=\"16\">2</SelectItem></Form>");
    EXPECT_EQ(document.forms(), nullptr) << "written forms are forgotten";
}

TEST_F(CaptureRules, ComparingTwiceKeepsEachValueWithItsField)
{
    auto document = Document(capture::kOptionHashing);
    document.Report({{"k", "load"}, {"state", State({LoginForm()})}});
    document.Report({{"k", "state"}, {"state", State({LoginForm("first")})}});
    document.GeneratePendingScriptOutput();
    document.Report({{"k", "state"}, {"state", State({LoginForm("second", true)})}});
    document.GeneratePendingScriptOutput();
    EXPECT_EQ(FormSteps(document), "<Form Pos=\"0\" TargetId=\"0\"><TextInput Hash=\"#\" Pos=\"11\">second</TextInput>"
                                   "<checkbox Hash=\"#\" Pos=\"15\" state=\"select\"/></Form>");
}

TEST_F(CaptureRules, WholeFormsWithoutHashingWithConfirmContentsAndWhenTheFormGrew)
{
    const std::string whole = "<Form Pos=\"0\" TargetId=\"0\"><TextInput Pos=\"10\"/><TextInput Pos=\"11\"/>"
                              "<TextInput Pos=\"12\">keep</TextInput><TextInput Pos=\"13\"/><TextInput Pos=\"14\"/>"
                              "<checkbox Pos=\"15\" state=\"deselect\"/><SelectItem Pos=\"16\">0</SelectItem></Form>";
    {
        auto document = Document(0);
        document.Report({{"k", "load"}, {"state", State({LoginForm()})}});
        document.GeneratePendingScriptOutput();
        EXPECT_EQ(FormSteps(document), whole) << "hashing off";
    }
    {
        ASSERT_EQ(parser->InitializeForOutput(L"Pkg", L"DOM\\user", 4, 0, L""), S_OK);
        auto document = Document(capture::kOptionHashing | capture::kOptionConfirmContents);
        document.Report({{"k", "load"}, {"state", State({LoginForm()})}});
        document.GeneratePendingScriptOutput();
        EXPECT_EQ(FormSteps(document), std::regex_replace(whole, std::regex(" Pos=\"1"), " Hash=\"#\" Pos=\"1"))
            << "confirm contents";
    }
    {
        ASSERT_EQ(parser->InitializeForOutput(L"Pkg", L"DOM\\user", 4, 0, L""), S_OK);
        auto document = Document(capture::kOptionHashing);
        document.Report({{"k", "load"}, {"state", State({LoginForm()})}});
        auto grown = LoginForm();
        grown.push_back(Field(21, "TEXTAREA", "textarea", "more", "new text"));
        document.Report({{"k", "state"}, {"state", State({grown})}});
        document.GeneratePendingScriptOutput();
        const std::string steps = FormSteps(document);
        EXPECT_NE(steps.find("<TextInput Hash=\"#\" Pos=\"10\"/>"), std::string::npos) << steps;
        EXPECT_NE(steps.find("<TextArea Hash=\"#\" Pos=\"21\">new text</TextArea>"), std::string::npos) << steps;
    }
}

TEST_F(CaptureRules, ThePasswordTypedIsWrittenEncipheredAndNeverTraced)
{
    kirva::testing::LogCapture log;
    auto document = Document(capture::kOptionHashing);
    auto form = [](const std::string& shown) {
        return std::vector<Json>{Field(10, "INPUT", "text", "user", "ann"), Field(11, "INPUT", "password", "pw", shown)};
    };
    document.Report({{"k", "load"}, {"state", State({form("")})}});
    document.Report({{"k", "pw"}, {"form", 0}, {"e", Field(11, "INPUT", "password", "pw", "")["e"]}, {"value", "Zq9#secret"}});
    // The page blanked the field before it was left.
    document.Report({{"k", "state"}, {"state", State({form("")})}});
    document.GeneratePendingScriptOutput();
    const std::string steps = FormSteps(document);
    EXPECT_EQ(steps.find("Zq9#secret"), std::string::npos);
    EXPECT_NE(steps.find("Pos=\"11\">UCPSD_FU"), std::string::npos) << steps;
    EXPECT_EQ(steps.find("Pos=\"10\""), std::string::npos) << "the user name did not change";
    bool traced = false;
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.text.find(L"Zq9#secret"), std::wstring::npos) << kirva::WideToUtf8(record.text);
        traced = traced || record.text.find(L"Form command 6 11") != std::wstring::npos;
    }
    EXPECT_TRUE(traced) << "the traces were seen";
}

TEST_F(CaptureRules, ThePasswordLastTypedIntoAFieldCounts)
{
    auto document = Document(capture::kOptionHashing);
    const std::vector<Json> form = {Field(11, "INPUT", "password", "pw", "")};
    document.Report({{"k", "load"}, {"state", State({form})}});
    for (const char* typed : {"first-try", "second-try"})
        document.Report({{"k", "pw"}, {"form", 0}, {"e", form[0]["e"]}, {"value", typed}});
    document.Report({{"k", "state"}, {"state", State({form})}});
    document.GeneratePendingScriptOutput();
    const std::string steps = FormSteps(document);
    const std::string marker = "Pos=\"11\">UCPSD_FU";
    const auto at = steps.find(marker);
    ASSERT_NE(at, std::string::npos) << steps;
    CStdStr clear;
    kirva::crypt::CCrypto crypto;
    ASSERT_TRUE(crypto.decryptString(
        kirva::AnsiToWide(steps.substr(at + marker.size(), steps.find('<', at) - at - marker.size())), clear));
    EXPECT_EQ(clear, L"second-try");
}
