// The KirvaScriptParser library as the player and the recorder reach it: its
// registration entries, creation by ProgID, and a package written by one
// Parser read back node for node by another.
#include "dralcet/scriptparser/ParserInterfaces.h"
#include "dralcet/scriptparser/tests/ParserTesting.h"

#include "common/runtime/Registry.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/ComServers.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace kirva::com;
namespace reg = kirva::reg;

TEST(ScriptParserModule, RegisteredLibraryWritesAndReadsPackages)
{
    kirva::testing::TempHome home;
    ASSERT_EQ(RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
    for (const wchar_t* progId : {L"ScriptParser.Parser_vt.2", L"ScriptParser.Parser_vt"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << kirva::WideToUtf8(progId);
        EXPECT_EQ(clsid, scriptparser_identity::kClassId);
    }

    // The registration script writes the GUIDs in lower case in places: keys compare without case.
    const std::wstring classKey = L"CLSID\\{CF4BC3F5-EAF3-49db-8A0C-B64FB9FC3FE2}";
    const struct
    {
        std::wstring key, name, value;
    } entries[] = {
        {L"ScriptParser.Parser_vt.2", L"", L"Parser_vt Class"},
        {L"ScriptParser.Parser_vt.2\\CLSID", L"", L"{CF4BC3F5-EAF3-49DB-8A0C-B64FB9FC3FE2}"},
        {L"ScriptParser.Parser_vt", L"", L"Parser_vt Class"},
        {L"ScriptParser.Parser_vt\\CLSID", L"", L"{CF4BC3F5-EAF3-49DB-8A0C-B64FB9FC3FE2}"},
        {L"ScriptParser.Parser_vt\\CurVer", L"", L"ScriptParser.Parser_vt.2"},
        {classKey, L"", L"Parser_vt Class"},
        {classKey + L"\\ProgID", L"", L"ScriptParser.Parser_vt.2"},
        {classKey + L"\\VersionIndependentProgID", L"", L"ScriptParser.Parser_vt"},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\TypeLib", L"", L"{A3AD6E50-DAD9-43B4-856F-B44FAC5CCF0B}"},
        {L"TypeLib\\{A3AD6E50-DAD9-43b4-856F-B44FAC5CCF0B}\\2.0", L"", L"ScriptParser 2.0 Type Library"},
    };
    for (const auto& e : entries) {
        ASSERT_TRUE(kirva::testing::ClassesKeyExists(e.key)) << kirva::WideToUtf8(e.key);
        CRegistry key(e.key.c_str(), reg::KEY_READ, reg::HKEY_CLASSES_ROOT);
        CStdStr value;
        ASSERT_TRUE(key.queryString(e.name.c_str(), value)) << kirva::WideToUtf8(e.key);
        EXPECT_TRUE(kirva::com::GuidFromString(value) && kirva::com::GuidFromString(e.value)
                        ? *kirva::com::GuidFromString(value) == *kirva::com::GuidFromString(e.value)
                        : value == e.value)
            << kirva::WideToUtf8(e.key) << ": " << kirva::WideToUtf8(value);
    }
    EXPECT_TRUE(kirva::testing::ClassesKeyExists(classKey + L"\\Programmable"));

    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(L"ScriptParser.Parser_vt.2", &clsid), S_OK);
        ComPtr<IParser> writer, reader;
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, writer), S_OK);
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, reader), S_OK);
        ComPtr<IDispatch> dispatch;
        EXPECT_EQ(writer->QueryInterface(IID_IDispatch, dispatch.putVoid()), S_OK);

        ASSERT_EQ(writer->InitializeForOutput(L"Login", L"DOM\\u", 0x04, 0, L""), S_OK);
        writer->CreateBrowseToNode(L"http://a.test/login", L"");
        writer->StartForm(L"", 0);
        writer->FormInput(0, 0, L"me", L"");
        writer->FormInput(4, 1, L"1", L"");
        writer->CloseForm();
        writer->CreateWaitForNode(L"http://a.test/home", L"w", 1, L"top;");
        BSTR text;
        ASSERT_EQ(writer->SaveXMLFile(&text), S_OK);
        ASSERT_EQ(writer->VerifyXML(text), S_OK);

        LONG root = 0;
        ASSERT_EQ(reader->Initialize(text, &root), S_OK);
        EXPECT_EQ(scriptparser_testing::Dump(*reader, root),
                  L"Package{metadata{PackageName{#text\"Login\"} Author{#text\"DOM\\u\"} creationdate{#text\"" +
                      scriptparser_testing::TodaysCreationDate() +
                      L"\"} warnonurlvalidation{#text\"no\"} ievisible{#text\"yes\"} usehashing{#text\"yes\"} "
                      L"SessionVariables GenMouseOvers{#text\"no\"} ConfirmContents{#text\"no\"} "
                      L"RunSilent{#text\"no\"} dumpbuffers{#text\"no\"} IEVersion{#text\"Unknown\"}} "
                      L"SCRIPT[NAME=Testing Recording,SCRIPT_ATTEMPTS=1]{ACTION{"
                      L"BROWSETO[TARGETID=,URLREFERENCE=http://a.test/login] "
                      L"Form[Pos=0]{TextInput[Pos=0]{#text\"me\"} checkbox[Pos=1,state=select]} "
                      L"Waitfor[Count=1,URLReference=http://a.test/home,window=w]{FRAMESET{FRAME{#text\"top\"}}}}}}");
        LONG package = 0;
        EXPECT_EQ(reader->FindNextPackage(L"http://a.test/login", &package), S_OK);
        EXPECT_NE(package, 0);
    }

    ASSERT_EQ(RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY, true), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"ScriptParser.Parser_vt.2", &clsid), CO_E_CLASSSTRING);
    ComPtr<IParser> gone;
    EXPECT_NE(CreateInstance(scriptparser_identity::kClassId, CLSCTX_INPROC_SERVER, gone), S_OK);
    EXPECT_FALSE(kirva::testing::ClassesKeyExists(classKey));
    EXPECT_TRUE(kirva::testing::ClassesKeyExists(L"CLSID")) << "the CLSID root stays";
    CoFreeUnusedLibraries();
}
