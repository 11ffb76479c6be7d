// Writing a package step by step as the recorder does, checked on the text
// SaveXMLFile hands back.
#include "dralcet/scriptparser/Parser.h"
#include "dralcet/scriptparser/tests/ParserTesting.h"

#include "common/crypt/CCrypto.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>

using kirva::testing::LogCapture;
using scriptparser_testing::Dump;
using scriptparser_testing::TodaysCreationDate;
namespace reg = kirva::reg;

namespace {

class ParserWrite : public scriptparser_testing::ParserTest
{
protected:
    std::wstring Saved()
    {
        BSTR text;
        EXPECT_EQ(parser->SaveXMLFile(&text), S_OK);
        return text;
    }
    // What lies between <ACTION> and </ACTION> of the saved package.
    std::wstring Steps()
    {
        const std::wstring text = Saved();
        const auto begin = text.find(L"<ACTION>");
        const auto end = text.find(L"</ACTION>");
        if (begin == std::wstring::npos || end == std::wstring::npos)
            return text.find(L"<ACTION/>") != std::wstring::npos ? L"" : L"no ACTION in " + text;
        return text.substr(begin + 8, end - begin - 8);
    }
    void Begin(LONG options = 0, LONG corvisk = 0)
    {
        ASSERT_EQ(parser->InitializeForOutput(L"Pkg", L"DOM\\user", options, corvisk, L"a=b"), S_OK);
    }
};

std::wstring Metadata(const wchar_t* yes1, const wchar_t* yes4, const wchar_t* yes8, const wchar_t* yes20,
                      const wchar_t* yes10)
{
    return L"<metadata><PackageName>Pkg</PackageName><Author>DOM\\user</Author><creationdate>" + TodaysCreationDate() +
           L"</creationdate><warnonurlvalidation>" + yes1 + L"</warnonurlvalidation><ievisible>yes</ievisible>" +
           L"<usehashing>" + yes4 + L"</usehashing><SessionVariables>a=b</SessionVariables><GenMouseOvers>" + yes8 +
           L"</GenMouseOvers><ConfirmContents>" + yes20 + L"</ConfirmContents><RunSilent>" + yes10 +
           L"</RunSilent><dumpbuffers>no</dumpbuffers><IEVersion>Unknown</IEVersion></metadata>";
}

TEST_F(ParserWrite, EmptyPackageHasItsFullMetadataPerOption)
{
    const struct
    {
        LONG options;
        std::wstring metadata;
    } cases[] = {
        {0, Metadata(L"no", L"no", L"no", L"no", L"no")},
        {0x02, Metadata(L"no", L"no", L"no", L"no", L"no")},
        {0x3D, Metadata(L"yes", L"yes", L"yes", L"yes", L"yes")},
        {0x01, Metadata(L"yes", L"no", L"no", L"no", L"no")},
        {0x10, Metadata(L"no", L"no", L"no", L"no", L"yes")},
        {0x20, Metadata(L"no", L"no", L"no", L"yes", L"no")},
    };
    for (const auto& c : cases) {
        Begin(c.options);
        EXPECT_EQ(Saved(), L"<Package>" + c.metadata +
                               L"<SCRIPT NAME=\"Testing Recording\" SCRIPT_ATTEMPTS=\"1\"><ACTION/></SCRIPT></Package>")
            << c.options;
    }
}

TEST_F(ParserWrite, SavedTwiceGivesTheSameText)
{
    Begin();
    parser->CreateBrowseToNode(L"http://a.test/", L"");
    const std::wstring first = Saved();
    EXPECT_EQ(Saved(), first);
    EXPECT_EQ(first.find(L"<Package>"), 0u);
    EXPECT_EQ(first.find(L"<Package>", 1), std::wstring::npos) << "one Package";
}

TEST_F(ParserWrite, StepsAndTheirAttributeOrder)
{
    using Step = std::function<void(CParser&)>;
    const struct
    {
        const char* what;
        Step step;
        const wchar_t* steps;
    } cases[] = {
        {"browse", [](CParser& p) { p.CreateBrowseToNode(L"http://a.test/", L"frame"); },
         L"<BROWSETO TARGETID=\"frame\" URLREFERENCE=\"http://a.test/\"/>"},
        {"document complete", [](CParser& p) { p.DocumentComplete(L"http://a.test/", L"_top"); },
         L"<DOCUMENTCOMPLETE TargetID=\"_top\" url=\"http://a.test/\"/>"},
        {"dialog", [](CParser& p) { p.DialogClick(L"Alert", L"OK"); },
         L"<DIALOGCLICK ButtonId=\"OK\" WindowTitle=\"Alert\"/>"},
        {"new window", [](CParser& p) { p.CreateNewWindowNode(); }, L"<NEWWINDOW/>"},
        {"click without target or hash", [](CParser& p) { p.CreateSingleClickNode(L"A", 7, L"", 1, L"", L"f"); },
         L"<SINGLECLICK><ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>7</ELEMENTID></SINGLECLICK>"},
        {"click with target and hash", [](CParser& p) { p.CreateSingleClickNode(L"IMG", 3, L"w1", 0, L"ab", L""); },
         L"<SINGLECLICK TARGETID=\"w1\"><ELEMENTTYPE>IMG</ELEMENTTYPE><ELEMENTID>3</ELEMENTID>"
         L"<ELEMENTHASH>ab</ELEMENTHASH></SINGLECLICK>"},
        {"mouse over", [](CParser& p) { p.CreateMouseOverNode(L"DIV", 12, L""); },
         L"<MOUSEOVER TargetId=\"\"><ElementType>DIV</ElementType><ElementID>12</ElementID></MOUSEOVER>"},
        {"form", [](CParser& p) {
             p.StartForm(L"t", 2);
             p.FormInput(0, 1, L"v", L"h");
             p.FormInput(1, 2, L"area", L"");
             p.FormInput(2, 3, L"opt", L"");
             p.FormInput(3, 4, L"go", L"");
             p.FormInput(5, 5, L"0", L"");
             p.FormInput(9, 6, L"dropped", L"x");
             p.CloseForm();
             p.Sleep(1);
         },
         L"<Form Pos=\"2\" TargetId=\"t\"><TextInput Hash=\"h\" Pos=\"1\">v</TextInput><TextArea Pos=\"2\">area</TextArea>"
         L"<SelectItem Pos=\"3\">opt</SelectItem><button Pos=\"4\">go</button>"
         L"<radiobutton Pos=\"5\" state=\"deselect\"/></Form><Sleep seconds=\"1\"/>"},
        {"form without target", [](CParser& p) { p.StartForm(L"", 0); }, L"<Form Pos=\"0\"/>"},
        {"select index", [](CParser& p) { p.FormSelectIndex(0, -1, 5, 2); }, L"<selecteditem Pos=\"5\">2</selecteditem>"},
        {"select in a frame", [](CParser& p) { p.FormSelectIndex(1, 0, 5, 2); },
         L"<selecteditem Frame=\"0\" Pos=\"5\" Window=\"1\">2</selecteditem>"},
        {"text area", [](CParser& p) { p.FormTextArea(2, 3, 4, L"typed"); },
         L"<textarea Frame=\"3\" Pos=\"4\" Window=\"2\">typed</textarea>"},
        {"text test", [](CParser& p) { p.TextTest(L"Welcome", L"t", 1, 0); },
         L"<test Name=\"Name\"><TextString CS=\"yes\" Exists=\"false\" TargetId=\"t\">Welcome</TextString></test>"},
        {"image test", [](CParser& p) { p.ImageTest(L"t", L"http://a.test/i.gif"); },
         L"<test Name=\"Name\"><Image TargetId=\"t\">http://a.test/i.gif</Image></test>"},
        {"date offset 0", [](CParser& p) { p.Datetest(L"long", L"0", L"%d"); },
         L"<test><Date><Type>long</Type><Format>%d</Format></Date></test>"},
        {"date offset 00", [](CParser& p) { p.Datetest(L"long", L"00", L"%d"); },
         L"<test><Date><Type>long</Type><Offset>00</Offset><Format>%d</Format></Date></test>"},
        {"date offset empty", [](CParser& p) { p.Datetest(L"long", L"", L"%d"); },
         L"<test><Date><Type>long</Type><Offset/><Format>%d</Format></Date></test>"},
        {"time out", [](CParser& p) { p.SetTimeOut(30); }, L"<SetTimeOut seconds=\"30\"/>"},
        {"corvisk target", [](CParser& p) { p.CorviskTarget(L"http://t.test/"); },
         L"<TARGETURL>http://t.test/</TARGETURL>"},
        {"wait, frames a;b;c", [](CParser& p) { p.CreateWaitForNode(L"http://a.test/", L"w", 2, L"a;b;c"); },
         L"<Waitfor Count=\"2\" URLReference=\"http://a.test/\" window=\"w\"><FRAMESET><FRAME>a</FRAME><FRAME>b</FRAME>"
         L"</FRAMESET></Waitfor>"},
        {"wait, frames ;;", [](CParser& p) { p.CreateWaitForNode(L"u", L"", 0, L"x;;y;"); },
         L"<Waitfor Count=\"0\" URLReference=\"u\" window=\"\"><FRAMESET><FRAME>x</FRAME><FRAME/><FRAME>y</FRAME>"
         L"</FRAMESET></Waitfor>"},
        {"wait, frames without ;", [](CParser& p) { p.CreateWaitForNode(L"u", L"", 1, L"abc"); },
         L"<Waitfor Count=\"1\" URLReference=\"u\" window=\"\"><FRAMESET/></Waitfor>"},
        {"wait, no frames", [](CParser& p) { p.CreateWaitForNode(L"u", L"", 1, L""); },
         L"<Waitfor Count=\"1\" URLReference=\"u\" window=\"\"/>"},
        {"rule block", [](CParser& p) {
             p.StartSentrels(L"Pair", L"/x", L"17", L"first");
             p.AddSentrelID(L"18", L"second", 1);
             p.EndSentrels();
         },
         L"<Sentrels><Pair Path=\"/x\"><SentrelID Name=\"first\">17</SentrelID><SentrelID Name=\"second\">18</SentrelID>"
         L"</Pair></Sentrels>"},
        {"rule block with no element name", [](CParser& p) { p.StartSentrels(L"1 bad", L"/x", L"17", L"r"); }, L""},
        {"placeholder taken by the click", [](CParser& p) {
             p.SetPlaceHolderNode();
             p.CreateBrowseToNode(L"http://a.test/", L"");
             p.CreateSingleClickNode(L"A", 1, L"w", 0, L"", L"");
         },
         L"<SINGLECLICK TARGETID=\"w\"><ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>1</ELEMENTID></SINGLECLICK>"
         L"<BROWSETO TARGETID=\"\" URLREFERENCE=\"http://a.test/\"/>"},
        {"second placeholder before the click", [](CParser& p) {
             p.SetPlaceHolderNode();
             p.SetPlaceHolderNode();
             p.CreateSingleClickNode(L"A", 1, L"", 0, L"", L"");
         },
         L"<PlaceHolder/><SINGLECLICK><ELEMENTTYPE>A</ELEMENTTYPE><ELEMENTID>1</ELEMENTID></SINGLECLICK>"},
    };
    for (const auto& c : cases) {
        Begin();
        c.step(*parser);
        EXPECT_EQ(Steps(), c.steps) << c.what;
    }
}

TEST_F(ParserWrite, CheckboxStateComesFromTheTextOne)
{
    const struct
    {
        const wchar_t* text;
        const wchar_t* state;
    } cases[] = {{L"1", L"select"}, {L"0", L"deselect"}, {L"yes", L"deselect"}, {L"", L"deselect"}, {L"11", L"deselect"}};
    for (const auto& c : cases) {
        Begin();
        parser->StartForm(L"", 0);
        EXPECT_EQ(parser->FormInput(4, 3, c.text, L""), S_OK);
        EXPECT_EQ(Steps(), std::wstring(L"<Form Pos=\"0\"><checkbox Pos=\"3\" state=\"") + c.state + L"\"/></Form>")
            << c.text;
    }
}

TEST_F(ParserWrite, PasswordIsEncipheredUnderTheInstallationKey)
{
    Begin();
    parser->StartForm(L"", 0);
    {
        LogCapture log;
        EXPECT_EQ(parser->FormInput(6, 1, L"", L""), S_OK);
        EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Verify failed at"));
    }
    LogCapture log;
    EXPECT_EQ(parser->FormInput(6, 2, L"s3cret&<", L""), S_OK);
    const std::wstring steps = Steps();
    std::wsmatch m;
    ASSERT_TRUE(std::regex_match(steps, m,
                                 std::wregex(L"<Form Pos=\"0\"><Password Pos=\"1\">UCPSD_FU</Password>"
                                             L"<Password Pos=\"2\">UCPSD_FU((?:[0-9A-F]{2})+)</Password></Form>")))
        << steps;
    EXPECT_EQ(steps.find(L"s3cret"), std::wstring::npos);
    for (const auto& r : log.records())
        EXPECT_EQ(r.text.find(L"s3cret"), std::wstring::npos) << "the clear value is never logged";
    kirva::crypt::CCrypto crypto;
    CStdStr clear;
    ASSERT_TRUE(crypto.decryptString(CStdStr(m[1].str()), clear));
    EXPECT_EQ(clear, L"s3cret&<");
}

TEST_F(ParserWrite, CorviskRecordingKeepsOnlyTheSkeleton)
{
    Begin(0x3D, 1);
    EXPECT_EQ(parser->CreateSingleClickNode(L"A", 1, L"w", 0, L"h", L""), S_OK);
    EXPECT_EQ(parser->StartForm(L"t", 0), S_OK);
    EXPECT_EQ(parser->FormInput(0, 1, L"v", L""), S_OK);
    EXPECT_EQ(parser->FormInput(6, 2, L"pw", L""), S_OK);
    EXPECT_EQ(parser->CloseForm(), S_OK);
    EXPECT_EQ(parser->CreateBrowseToNode(L"http://a.test/", L""), S_OK);
    EXPECT_EQ(parser->CorviskTarget(L"http://t.test/"), S_OK);
    EXPECT_EQ(parser->SetPlaceHolderNode(), S_OK);
    EXPECT_EQ(parser->CreateSingleClickNode(L"A", 2, L"", 0, L"", L""), S_FALSE);
    EXPECT_EQ(Saved(), L"<Package><metadata><PackageName>Pkg</PackageName><Author>DOM\\user</Author><creationdate>" +
                           TodaysCreationDate() +
                           L"</creationdate></metadata><SCRIPT NAME=\"Testing Recording\" SCRIPT_ATTEMPTS=\"1\">"
                           L"<ACTION><BROWSETO TARGETID=\"\" URLREFERENCE=\"http://a.test/\"/>"
                           L"<TARGETURL>http://t.test/</TARGETURL></ACTION></SCRIPT></Package>");
}

TEST_F(ParserWrite, SpecialCharactersComeBackUnchanged)
{
    const std::wstring special = L"a&b<c>d\"e'f \u00e9\u4e2d";
    Begin();
    parser->CreateBrowseToNode(special, L"");
    parser->TextTest(special, special, 0, 1);
    const std::wstring text = Saved();
    auto reader = kirva::com::MakeComObject<CParser>();
    LONG root = 0;
    ASSERT_EQ(reader->Initialize(text, &root), S_OK);
    const std::wstring walked = Dump(*reader, root);
    EXPECT_NE(walked.find(L"BROWSETO[TARGETID=,URLREFERENCE=" + special + L"]"), std::wstring::npos) << walked;
    EXPECT_NE(walked.find(L"TextString[CS=no,Exists=true,TargetId=" + special + L"]{#text\"" + special + L"\"}"),
              std::wstring::npos)
        << walked;
    LONG package = 0;
    EXPECT_EQ(reader->FindNextPackage(special, &package), S_OK);
    EXPECT_NE(package, 0);
}

TEST_F(ParserWrite, CallsOutsideTheirBracketsChangeNothing)
{
    EXPECT_EQ(parser->CreateBrowseToNode(L"u", L""), E_UNEXPECTED);
    BSTR text;
    EXPECT_EQ(parser->SaveXMLFile(&text), E_UNEXPECTED);
    Begin();
    EXPECT_EQ(parser->FormInput(0, 1, L"v", L""), E_UNEXPECTED) << "no open form";
    EXPECT_EQ(parser->AddSentrelID(L"1", L"r", 1), E_UNEXPECTED) << "no open block";
    parser->CreateNewWindowNode();
    EXPECT_EQ(Steps(), L"<NEWWINDOW/>") << "nothing queued by the refused calls stays";
}

TEST_F(ParserWrite, IEVersionComesFromTheRegistryStore)
{
    const auto write = [](DWORD type, const std::vector<BYTE>& data) {
        reg::HKEY key = nullptr;
        ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_LOCAL_MACHINE, L"SOFTWARE\\MICROSOFT\\INTERNET EXPLORER\\",
                                      reg::KEY_ALL_ACCESS, key),
                  ERROR_SUCCESS);
        reg::RegSetValueEx(key, L"version", type, data.data(), data.size());
        reg::RegCloseKey(key);
    };
    const auto utf16 = [](const std::u16string& s) {
        std::vector<BYTE> bytes;
        for (char16_t c : s) {
            bytes.push_back(static_cast<BYTE>(c & 0xFF));
            bytes.push_back(static_cast<BYTE>(c >> 8));
        }
        bytes.push_back(0);
        bytes.push_back(0);
        return bytes;
    };
    EXPECT_EQ(GetIEVersionString(), L"Unknown") << "no key";
    write(reg::REG_DWORD, {6, 0, 0, 0});
    EXPECT_EQ(GetIEVersionString(), L"Unknown") << "not a text";
    write(reg::REG_SZ, utf16(u"6.0.2900.2180"));
    EXPECT_EQ(GetIEVersionString(), L"Internet Explorer version: 6.0.2900.2180");
    Begin();
    EXPECT_NE(Saved().find(L"<IEVersion>Internet Explorer version: 6.0.2900.2180</IEVersion>"), std::wstring::npos);
}

}  // namespace
