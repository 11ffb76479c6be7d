// The XML report transformer object: loading with its error records,
// parameters and their life, transforming into a buffer or a file, and the
// one-call report.
#include "xmltransform/XMLEmitter.h"

#include "testing/HttpTestServer.h"
#include "testing/LogCapture.h"
#include "platform/core/SystemMessage.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using kirva::testing::LogCapture;
using kirva::testing::TempHome;

namespace {

const std::wstring kSheet =
    L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    L"<xsl:output method='html'/><xsl:param name='title' select='\"none\"'/>"
    L"<xsl:template match='/'><p><xsl:value-of select='$title'/>:<xsl:value-of select='/r'/></p></xsl:template>"
    L"</xsl:stylesheet>";

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class XMLEmitterTest : public ::testing::Test
{
protected:
    XMLEmitterTest() : m_emitter(kirva::com::MakeComObject<CXMLEmitter>())
    {
        // As the library does when it is loaded (the web access needs it).
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\XMLEmitter", L"server");
        m_folder = fs::path(m_home.path()) / "out";
        fs::create_directories(m_folder);
        m_sheetFile = m_folder / "sheet.xsl";
        std::ofstream(m_sheetFile) << kirva::WideToUtf8(kSheet);
    }
    ~XMLEmitterTest() override { CKirvaRunTime::StopRuntime(); }
    std::wstring Output()
    {
        VARIANT buffer;
        EXPECT_EQ(m_emitter->TransformToBuffer(&buffer), S_OK);
        const BSTR* text = buffer.get<BSTR>();
        return text ? *text : L"";
    }

    TempHome m_home;
    kirva::com::ComPtr<CXMLEmitter> m_emitter;
    fs::path m_folder;
    fs::path m_sheetFile;
};

}  // namespace

TEST_F(XMLEmitterTest, MalformedStyleSheetIsRecordedWithLineAndReasonAndLeavesNoProcessor)
{
    ASSERT_EQ(m_emitter->LoadXSLData(kSheet), S_OK);
    ASSERT_EQ(m_emitter->LoadXMLData(L"<r>x</r>"), S_OK);
    LogCapture log;
    EXPECT_EQ(m_emitter->LoadXSLData(L"<xsl:stylesheet>\n<oops>\n</xsl:stylesheet>"), E_FAIL);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].level, kirva::log::ERROR);
    EXPECT_EQ(log.records()[0].text.rfind(L"CXMLEmitter Parsing Error\nLine: 3\nReason: ", 0), 0u)
        << kirva::WideToUtf8(log.records()[0].text);
    VARIANT buffer;
    EXPECT_EQ(m_emitter->TransformToBuffer(&buffer), E_FAIL) << "the earlier processor was dropped";

    // Well-formed but no style sheet: the compiler's refusal is a COM error record.
    log.clear();
    EXPECT_EQ(m_emitter->LoadXSLData(L"<notasheet/>"), E_FAIL);
    EXPECT_TRUE(log.containsError(L"Code = 80004005\nCode meaning = Unspecified error\nSource = "));
}

TEST_F(XMLEmitterTest, ParametersNeedAProcessorAndDieWithTheNextStyleSheet)
{
    EXPECT_EQ(m_emitter->AddXSLParameter(L"title", BSTR(L"T")), E_FAIL);
    EXPECT_EQ(m_emitter->RemoveXSLParameter(L"title"), E_FAIL);
    ASSERT_EQ(m_emitter->LoadXSLFile(BSTR(m_sheetFile.wstring())), S_OK);
    ASSERT_EQ(m_emitter->LoadXMLData(L"<r>x</r>"), S_OK);
    EXPECT_EQ(m_emitter->AddXSLParameter(L"title", BSTR(L"T")), S_OK);
    EXPECT_EQ(Output(), L"<p>T:x</p>\n");
    EXPECT_EQ(m_emitter->AddXSLParameter(L"title", LONG(7)), S_OK);
    EXPECT_EQ(Output(), L"<p>7:x</p>\n");
    EXPECT_EQ(m_emitter->RemoveXSLParameter(L"title"), S_OK);
    EXPECT_EQ(Output(), L"<p>none:x</p>\n");

    EXPECT_EQ(m_emitter->AddXSLParameter(L"title", BSTR(L"T")), S_OK);
    ASSERT_EQ(m_emitter->LoadXSLFile(BSTR(L"file://" + m_sheetFile.wstring())), S_OK);
    EXPECT_EQ(Output(), L"<p>none:x</p>\n") << "a new style sheet starts without parameters";
    // The same sheet serves several documents.
    ASSERT_EQ(m_emitter->LoadXMLData(L"<r>y</r>"), S_OK);
    EXPECT_EQ(Output(), L"<p>none:y</p>\n");
}

TEST_F(XMLEmitterTest, DocumentsAreReadBackAndMissingOnesFail)
{
    BSTR text;
    EXPECT_EQ(m_emitter->GetXML(&text), S_OK);
    EXPECT_EQ(text, L"");
    ASSERT_EQ(m_emitter->LoadXMLData(L"<r a='1'>x</r>"), S_OK);
    EXPECT_EQ(m_emitter->GetXML(&text), S_OK);
    EXPECT_NE(text.find(L"<r a=\"1\">x</r>"), std::wstring::npos);
    ASSERT_EQ(m_emitter->LoadXSLData(kSheet), S_OK);
    EXPECT_EQ(m_emitter->GetXSL(&text), S_OK);
    EXPECT_NE(text.find(L"xsl:stylesheet"), std::wstring::npos);

    LogCapture log;
    EXPECT_EQ(m_emitter->LoadXMLFile(BSTR((m_folder / "missing.xml").wstring())), E_FAIL);
    EXPECT_TRUE(log.containsError(L"CXMLEmitter Parsing Error\nLine: "));
    EXPECT_EQ(m_emitter->LoadXMLFile(VARIANT{}), E_FAIL);
}

TEST_F(XMLEmitterTest, FileOutputHasNoMarkNoTerminatorAndNamedNoBreakSpaces)
{
    ASSERT_EQ(m_emitter->LoadXSLFile(BSTR(m_sheetFile.wstring())), S_OK);
    ASSERT_EQ(m_emitter->LoadXMLData(L"<r>a\u00a0b \u00e9</r>"), S_OK);
    const fs::path target = m_folder / "report.htm";
    LogCapture log;
    ASSERT_EQ(m_emitter->TransformToFile(target.wstring()), S_OK);
    const std::string bytes = ReadFile(target);
    EXPECT_EQ(bytes, "<p>none:a&nbsp;b \xc3\xa9</p>\n");
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"CXMLEmitter::GenerateWarvelHTMLReportWithGraph output html len=" +
                                 std::to_wstring(bytes.size())));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 2) << "no temporary file left";
}

TEST_F(XMLEmitterTest, FileInAMissingFolderFailsAndAFailedTransformKeepsTheOldFile)
{
    ASSERT_EQ(m_emitter->LoadXSLFile(BSTR(m_sheetFile.wstring())), S_OK);
    ASSERT_EQ(m_emitter->LoadXMLData(L"<r>x</r>"), S_OK);
    const std::wstring missing = (m_folder / "no" / "report.htm").wstring();
    LogCapture log;
    // The failure carries the system's reason.
    EXPECT_EQ(m_emitter->TransformToFile(missing), HRESULT_FROM_ERRNO(ENOENT));
    EXPECT_TRUE(log.containsError(L"CXMLEmitter::GenerateWarvelHTMLReportWithGraph - Unable to create output HTML file '" +
                                  missing + L"'"));

    const fs::path target = m_folder / "old.htm";
    std::ofstream(target) << "old report";
    EXPECT_EQ(m_emitter->LoadXSLData(L"<bad"), E_FAIL);
    EXPECT_EQ(m_emitter->TransformToFile(target.wstring()), E_FAIL);
    EXPECT_EQ(ReadFile(target), "old report");
}

TEST_F(XMLEmitterTest, GenerateReportChecksItsArgumentsAndIgnoresEarlierParameters)
{
    BSTR xml = L"<r>x</r>";
    BSTR xsl = m_sheetFile.wstring();
    VARIANT output;
    LogCapture log;
    EXPECT_EQ(m_emitter->GenerateReport(&xml, nullptr, &output, 0), E_INVALIDARG);
    EXPECT_EQ(m_emitter->GenerateReport(nullptr, &xsl, &output, 0), E_INVALIDARG);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"CXMLEmitter::GenerateHTMLReport invalid argument to routine."));

    ASSERT_EQ(m_emitter->LoadXSLData(kSheet), S_OK);
    ASSERT_EQ(m_emitter->AddXSLParameter(L"title", BSTR(L"T")), S_OK);
    ASSERT_EQ(m_emitter->GenerateReport(&xml, &xsl, &output, 3), S_OK);
    ASSERT_TRUE(output.get<BSTR>());
    EXPECT_EQ(*output.get<BSTR>(), L"<p>none:x</p>\n");
    EXPECT_EQ(Output(), L"<p>none:x</p>\n") << "the processor it leaves has no parameters";

    const fs::path target = m_folder / "one.htm";
    BSTR file = target.wstring();
    ASSERT_EQ(m_emitter->GenerateReportToFile(&xml, &xsl, &file, 0), S_OK);
    EXPECT_EQ(ReadFile(target), "<p>none:x</p>\n");
    BSTR bad = L"<r>";
    log.clear();
    EXPECT_EQ(m_emitter->GenerateReportToFile(&bad, &xsl, &file, 0), E_FAIL);
    EXPECT_TRUE(log.containsError(L"CXMLEmitter::GenerateReportToFile GenerateReport failed with hr=80004005H"));
}

TEST_F(XMLEmitterTest, StyleSheetByAddressComesThroughTheWebAccess)
{
    kirva::testing::HttpTestServer server;
    server.handle("/sheet.xsl", [](const kirva::testing::HttpRequest&) -> kirva::testing::HttpResponse {
        return kirva::testing::HttpResponse::text(200, kirva::WideToUtf8(kSheet), "text/xsl");
    });
    ASSERT_EQ(m_emitter->LoadXSLFile(BSTR(kirva::AnsiToWide(server.url("/sheet.xsl")))), S_OK);
    ASSERT_EQ(m_emitter->LoadXMLData(L"<r>web</r>"), S_OK);
    EXPECT_EQ(Output(), L"<p>none:web</p>\n");
    LogCapture log;
    EXPECT_EQ(m_emitter->LoadXSLFile(BSTR(kirva::AnsiToWide(server.url("/missing.xsl")))), E_FAIL);
    EXPECT_TRUE(log.containsError(L"CXMLEmitter Parsing Error"));
}
