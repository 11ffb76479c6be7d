// The built-in parsers in the parser chain under the default settings: links
// of a page's inline scripts land in the page's record, a Flash file's links
// in its own, and the content rules run on the page.
#include "common/buffer/DynBinBuffer.h"
#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/MimeTypes.h"
#include "parser/chain/BuiltInParsers.h"
#include "parser/chain/DataProcessor.h"
#include "parser/html/MsHtmlDataParser.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/UriAnalyzer.h"
#include "sentrels/Sentrels.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class BuiltInChainTest : public ::testing::Test
{
protected:
    BuiltInChainTest()
    {
        // The parsers' keep-alive calls touch the run time's thread states.
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server");
        kvtprefs::setNoDatabase();
        parser::CDataProcessor::resetProcessState();
        parser::resetBuiltInParsers();
        parser::CMsHtmlDataParser::resetStatics();
        m_parameters.start_URI = L"http://127.0.0.1/site/index.htm";
        m_parameters.resolveStartLocation();
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
    }
    ~BuiltInChainTest() override
    {
        parser::CDataProcessor::clearCache();
        parser::CDataProcessor::resetProcessState();
        parser::CMsHtmlDataParser::resetStatics();
        CSentrelEngine::setRuleBase({}, {});
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
        CKirvaRunTime::StopRuntime();
    }

    // The record's outbound links as "plugin: address", in the record's order.
    std::vector<std::wstring> parse(const wchar_t* uri, LONG kind, const std::string& content)
    {
        LinkProperty link;
        link.m_pUri = createURIObject(uri, {}, true, false, 0);
        CDataCaddy record(link);
        CDynBinBuffer bytes;
        bytes.append(content.data(), static_cast<DWORD>(content.size()));
        record.resetContent(bytes);
        record.setKind(kind);
        const LONG inside = 0;
        record.setField(L"location", &inside, kFieldLong);
        parser::CDataProcessor processor(&m_parameters, nullptr, nullptr);
        processor.ProcessQueue(&record);
        std::vector<std::wstring> links;
        const CXTreeNode* list = record.getTree().findFirst(L"outbound_links");
        for (CXTreeNode* row = list->firstChild(); row; row = row->nextSibling())
            links.push_back(CXTree::findChild(row, L"plugin")->text() + L": " +
                            CXTree::findChild(row, L"uri")->text());
        return links;
    }

    kirva::testing::TempHome m_home;
    CStartupParms2 m_parameters;
};

}  // namespace

TEST_F(BuiltInChainTest, ScriptLinksLandInThePageRecord)
{
    const std::vector<std::wstring> links =
        parse(L"http://127.0.0.1/site/index.htm", kkhtml,
              "<html><head><title>t</title><script>location.href = 'from-script.htm';\n"
              "window.open('popup.htm', 'w');</script></head>"
              "<body><a href=\"plain.htm\">p</a></body></html>");
    EXPECT_EQ(links, (std::vector<std::wstring>{
                         L"HTML Parser: http://127.0.0.1/site/plain.htm",
                         L"JavaScript Parser: http://127.0.0.1/site/from-script.htm",
                         L"JavaScript Parser: http://127.0.0.1/site/popup.htm",
                     }));
}

TEST_F(BuiltInChainTest, FlashFilesAndScriptFilesHaveTheirParsers)
{
    const std::string swf = std::string("FWS\x06", 4) + std::string("\x24\x00\x00\x00", 4) + std::string(1, '\0') +
                            std::string("\x00\x0c\x01\x00", 4) +
                            std::string("\x13\x03", 2) + std::string("\x83\x0f\x00" "flash.htm\0_top\0\0", 19) +
                            std::string(2, '\0');
    ASSERT_EQ(swf.size(), 0x24u);
    EXPECT_EQ(parse(L"http://127.0.0.1/site/movie.swf", kkflash_document, swf),
              std::vector<std::wstring>{L"Flash Parser: http://127.0.0.1/site/flash.htm"});
    EXPECT_EQ(parse(L"http://127.0.0.1/site/code.js", kkjavascript_kind, "img.src = 'pic.gif';\n"),
              std::vector<std::wstring>{L"JavaScript Parser: http://127.0.0.1/site/pic.gif"});
}
