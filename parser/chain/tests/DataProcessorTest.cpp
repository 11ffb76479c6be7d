#include "ChainFixture.h"
#include "platform/core/TextConv.h"
#include "scanner/record/UriAnalyzer.h"

#include <fstream>

using namespace chain_tests;
using parser::CDataProcessor;

namespace {

const CXTreeNode* FindPlugin(const CXTree& tree, const wchar_t* name)
{
    for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it)
        if (it->isNamed(L"plugin") && std::wstring(it->getAttribute(L"name")) == name)
            return it.node();
    return nullptr;
}

std::vector<std::wstring> TopMimeTypes(const CXTree& tree)
{
    std::vector<std::wstring> names;
    for (const CXTreeNode* type = tree.begin()->firstChild(); type; type = type->nextSibling())
        names.push_back(type->getAttribute(L"name"));
    return names;
}

}  // namespace

TEST_F(ChainTest, DefaultScriptsArePrepared)
{
    auto processor = makeProcessor();
    const CXTree& scripts = processor->scripts();
    ASSERT_TRUE(scripts.begin()->isNamed(L"plugin_scripts"));
    EXPECT_FALSE(FindPlugin(scripts, L"Extract links from MS Word files"));
    EXPECT_FALSE(FindPlugin(scripts, L"Read image data"));
    EXPECT_FALSE(FindPlugin(scripts, L"Parse JSP pages"));
    // The image element had only a disabled plug-in; its five copies stay,
    // empty, behind the other elements.
    EXPECT_EQ(TopMimeTypes(scripts),
              (std::vector<std::wstring>{L"text/html", L"text/plain", L"application/msword", L"KIRVA/javascript",
                                         L"application/x-shockwave-flash", L"KIRVA/jsp", L"image/gif",
                                         L"image/jpeg", L"image/tiff", L"image/x-png", L"image/png"}));
    for (CXTreeIterator it = scripts.begin(); it != scripts.end(); ++it) {
        if (!it->isNamed(L"plugin"))
            continue;
        const std::wstring expected = it->getAttribute(L"name") == std::wstring(L"Process HTML") ? L"KIRVA/JavaScript" : L"";
        EXPECT_EQ(it->getAttribute(L"OutputMIMESet"), expected) << it->getAttribute(L"name");
        EXPECT_STREQ(it->getAttribute(L"enabled"), L"1");
    }
    EXPECT_EQ(m_progress, (std::vector<std::wstring>{L"27 Configuring processing scripts ...", L"27 Loading processors ..."}));
    for (const wchar_t* guid : parser::kBuiltInGuids)
        EXPECT_TRUE(processor->hasParser(guid));
}

TEST_F(ChainTest, EnabledIsExactAndPluginsWithoutItStay)
{
    setScripts(L"<plugin_scripts><mime_type name=\"text/html\">"
               L"<plugin GUID=\"61579814-984E-4823-A47B-A272E763E284\" name=\"caps\" enabled=\"TRUE\"/>"
               L"<plugin GUID=\"61579814-984E-4823-A47B-A272E763E284\" name=\"yes\" enabled=\"yes\"/>"
               L"<plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\" name=\"bare\"/>"
               L"<plugin GUID=\"AAD26F0C-64DB-4b14-B01B-74E8D26E6993\" name=\"one\" enabled=\"1\"/>"
               L"</mime_type></plugin_scripts>");
    auto processor = makeProcessor();
    EXPECT_FALSE(FindPlugin(processor->scripts(), L"caps"));
    EXPECT_FALSE(FindPlugin(processor->scripts(), L"yes"));
    EXPECT_TRUE(FindPlugin(processor->scripts(), L"bare"));
    EXPECT_TRUE(FindPlugin(processor->scripts(), L"one"));
}

TEST_F(ChainTest, EmptyScanScriptsFallBackToTheGlobalOnes)
{
    setScripts(L"<plugin_scripts/>");
    auto processor = makeProcessor();
    EXPECT_TRUE(FindPlugin(processor->scripts(), L"Parse Flash pages"));
}

TEST_F(ChainTest, JsaElementRemovesTheSiblingsItReplaces)
{
    editGlobal([](CXTree& tree) {
        CXTreeNode* settings = CXTree::findChild(tree.root(), L"plugin_settings");
        const XTreeAttributes jsa = {{L"name", L"JSA"}, {L"GUID", L"BAE6CEF4-510A-4f04-98B0-BFEC4046DEE9"}};
        settings->appendChild(L"plugin", L"", &jsa);
    });
    setScripts(L"<plugin_scripts><mime_type name=\"text/html\">"
               L"<plugin GUID=\"61579814-984E-4823-A47B-A272E763E284\" name=\"Process HTML\" enabled=\"true\"/>"
               L"<plugin GUID=\"BAE6CEF4-510A-4f04-98B0-BFEC4046DEE9\" name=\"JSA\" enabled=\"true\">"
               L"<mime_type name=\"text/html\"><plugin GUID=\"61579814-984E-4823-A47B-A272E763E284\" name=\"inner\" "
               L"enabled=\"true\"/></mime_type></plugin>"
               L"</mime_type></plugin_scripts>");
    // No parser serves the JSA GUID, so the construction fails after the rule has run.
    kirva::testing::LogCapture log;
    EXPECT_THROW(makeProcessor(), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"Deleting plugin node because enabled JSA node found within same parent.\n"
                             L"plugin_scripts/mime_type/plugin[@name=\"Process HTML\"]"));
    EXPECT_TRUE(log.containsError(L"The following processors were not found:\nJSA"));
}

TEST_F(ChainTest, MissingProcessorsAreNamedInOrder)
{
    setScripts(L"<plugin_scripts><mime_type name=\"text/html\">"
               L"<plugin GUID=\"12237B37-2585-40b1-A92B-D092B029675F\" name=\"w\" enabled=\"true\"/>"
               L"<plugin GUID=\"00000000-0000-0000-0000-000000000001\" name=\"x\" enabled=\"true\"/>"
               L"</mime_type></plugin_scripts>");
    kirva::testing::LogCapture log;
    const std::wstring expected = L"Improper system configuration. The following processors were not found:\n"
                                  L"00000000-0000-0000-0000-000000000001,Extract links from MS Word files";
    try {
        makeProcessor();
        FAIL() << "construction succeeded";
    } catch (const CKirvaRunTime::CRuntimeException&) {
        EXPECT_TRUE(log.containsError(expected));
    }
    EXPECT_EQ(CDataProcessor::pendingCacheRecords(), 5u);
}

TEST_F(ChainTest, GlobalPreferencesWithoutScriptsFail)
{
    editGlobal([](CXTree& tree) { tree.unlinkNode(tree.findFirst(L"plugin_scripts")); });
    kirva::testing::LogCapture log;
    EXPECT_THROW(makeProcessor(), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Plugin_scripts are not defined in global preferences! (Invalid preferences.)"));
}

// ProcessQueue with the default scripts and recording parsers.

struct QueueCase
{
    const char* name;
    LONG kind;
    LONG location;
    bool external;  // check_external_links and download_external both on
    std::vector<std::wstring> calls;
    int result;
};

void PrintTo(const QueueCase& c, std::ostream* os) { *os << c.name; }

class ProcessQueueTest : public ChainTest, public ::testing::WithParamInterface<QueueCase>
{
};

TEST_P(ProcessQueueTest, RunsTheParsersOfTheKind)
{
    const QueueCase& c = GetParam();
    m_parameters.check_external_links = c.external;
    m_parameters.download_external = c.external;
    // The HTML parser adds two scripts and a page; the JavaScript parser a page.
    Actions()[0] = [](parser::IJobManagement& jobs, CDataCaddy&) {
        AddJob(jobs, "s1", kkjavascript_kind);
        AddJob(jobs, "page", kkhtml);
        AddJob(jobs, "s2", kkjavascript_kind);
    };
    Actions()[1] = [](parser::IJobManagement& jobs, CDataCaddy&) { AddJob(jobs, "nested", kkhtml); };
    auto processor = makeProcessor();
    CDataCaddy record;
    fill(record, c.kind, "body", c.location);
    EXPECT_EQ(processor->ProcessQueue(&record), c.result);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(record.getBufferCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessQueueTest,
    ::testing::Values(
        QueueCase{"Page", kkhtml, 0, false, {L"HTML:body", L"Rules:body", L"JS:s1", L"JS:s2"}, 2},
        QueueCase{"PageAtLocation3", kkhtml, 3, false, {L"HTML:body", L"Rules:body", L"JS:s1", L"JS:s2"}, 2},
        QueueCase{"Text", kktext, 0, false, {L"Rules:body"}, 2},
        QueueCase{"Flash", kkflash_document, 0, false, {L"Flash:body"}, 2},
        QueueCase{"NoParserServesTheKind", kkgif, 0, false, {}, 2},
        QueueCase{"ExternalPassedOver", kkhtml, 1, false, {}, 1},
        QueueCase{"ContainedExternalPassedOver", kkhtml, 2, false, {}, 1},
        QueueCase{"ExternalRulesOnly", kkhtml, 1, true, {L"Rules:body"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, PassedOverRecordKeepsItsBuffers)
{
    auto processor = makeProcessor();
    CDataCaddy record;
    fill(record, kkhtml, "body", 1);
    CDataCaddy::CaddyBufferImpl extra;
    record.addBuffer(extra);
    EXPECT_EQ(processor->ProcessQueue(&record), 1);
    EXPECT_EQ(record.getBufferCount(), 2);
}

TEST_F(ChainTest, SplitListsServeEachKindAndTheFirstElementOfAKindRuns)
{
    setScripts(L"<plugin_scripts>"
               L"<mime_type name=\"image/png\">"
               L"<plugin GUID=\"7627E374-16DC-46a9-BE14-26E7DF770970\" name=\"first\" enabled=\"1\"/></mime_type>"
               L"<mime_type name=\"image/gif,image/png\">"
               L"<plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\" name=\"second\" enabled=\"1\"/></mime_type>"
               L"</plugin_scripts>");
    auto processor = makeProcessor();
    for (const LONG kind : {kkpng, kkgif}) {
        CDataCaddy record;
        fill(record, kind, kind == kkpng ? "png" : "gif");
        processor->ProcessQueue(&record);
    }
    EXPECT_EQ(Calls(), (std::vector<std::wstring>{L"Flash:png", L"Rules:gif"}));
}

TEST_F(ChainTest, UnknownGuidIsSkippedWithOneError)
{
    auto processor = makeProcessor();
    // A later data processor skips the missing-processor check.
    setScripts(L"<plugin_scripts><mime_type name=\"text/plain\">"
               L"<plugin GUID=\"00000000-0000-0000-0000-00000000000F\" name=\"gone\" enabled=\"1\"/>"
               L"<plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\" name=\"rules\" enabled=\"1\"/>"
               L"</mime_type></plugin_scripts>");
    auto later = makeProcessor();
    kirva::testing::LogCapture log;
    CDataCaddy record;
    fill(record, kktext, "t");
    EXPECT_EQ(later->ProcessQueue(&record), 2);
    EXPECT_EQ(Calls(), std::vector<std::wstring>{L"Rules:t"});
    EXPECT_TRUE(log.containsError(L"00000000-0000-0000-0000-00000000000F"));
}

TEST_F(ChainTest, ParserExceptionsAreLoggedAndPassedOn)
{
    auto processor = makeProcessor();
    struct Case
    {
        std::function<void()> raise;
        std::wstring error;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("boom"); },
         L"Plugin 'Process rules' threw exception (GUID 7EBF8036-0491-4838-AEE7-0302FF6BC975):\n boom"},
        {[] { throw 7; }, L"Plugin 'Process rules' threw unknown exception (GUID 7EBF8036-0491-4838-AEE7-0302FF6BC975)"},
    };
    for (const Case& c : cases) {
        Actions()[4] = [&](parser::IJobManagement& jobs, CDataCaddy&) {
            AddJob(jobs, "kept", kktext);
            c.raise();
        };
        kirva::testing::LogCapture log;
        CDataCaddy record;
        fill(record, kktext, "t");
        EXPECT_ANY_THROW(processor->ProcessQueue(&record));
        EXPECT_TRUE(log.containsError(c.error)) << c.error;
        EXPECT_EQ(record.getBufferCount(), 2);  // not reset
    }
}

// createJob

struct JobCase
{
    const char* name;
    bool withData;
    const char* file;  // below the test's home; "" for none
    LONG kind;
    LONG expectedKind;
    std::wstring expectedText;
};

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class CreateJobTest : public ChainTest, public ::testing::WithParamInterface<JobCase>
{
};

TEST_P(CreateJobTest, AddsTheBuffer)
{
    const JobCase& c = GetParam();
    std::ofstream(m_home.path() + "/a.JS") << "from file";
    std::ofstream(m_home.path() + "/b.js") << "lower";
    const std::wstring file = c.file[0] ? kirva::AnsiToWide(m_home.path() + "/" + c.file) : L"";
    LONG kind = -1;
    std::wstring text;
    Actions()[4] = [&](parser::IJobManagement& jobs, CDataCaddy& record) {
        parser::CJData job;
        job.data = c.withData ? "bytes" : nullptr;
        job.size = c.withData ? 5 : 0;
        job.file = c.file[0] ? file.c_str() : nullptr;
        job.kind = c.kind;
        jobs.createJob(job);
        IAggregateData::CaddyBuffer* added = nullptr;
        ASSERT_TRUE(record.getBuffer(record.getBufferCount() - 1, added));
        kind = added->kind();
        text = BufferText(*added);
    };
    kirva::testing::LogCapture log;
    auto processor = makeProcessor();
    UriAnalyzer analyzer(m_parameters);  // the engine builds the extension table at scan start
    CDataCaddy record;
    fill(record, kktext, "t");
    processor->ProcessQueue(&record);
    UriAnalyzer::reset();
    EXPECT_EQ(kind, c.expectedKind);
    EXPECT_EQ(text, c.expectedText);
    EXPECT_EQ(log.contains(kirva::log::WARNING, L"Verify failed"), std::string(c.file) == "missing.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CreateJobTest,
    ::testing::Values(JobCase{"Data", true, "", kkcss, kkcss, L"bytes"},
                      // The extension is looked up as written: "JS" is no known one.
                      JobCase{"FileKindFromCapitalExtension", false, "a.JS", 0, 0, L"from file"},
                      JobCase{"FileKindFromExtension", false, "b.js", 0, kkjavascript_kind, L"lower"},
                      JobCase{"FileKeepsItsKind", false, "a.JS", kkhtml, kkhtml, L"from file"},
                      JobCase{"UnreadableFileGivesEmptyBuffer", false, "missing.txt", kktext, kktext, L""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChainTest, InvalidJobsThrow)
{
    const std::wstring file = L"/nonexistent/x.js";
    struct Case
    {
        const char* data;
        DWORD size;
        const wchar_t* file;
    };
    for (const Case& c : {Case{"x", 1, file.c_str()}, Case{nullptr, 0, nullptr}, Case{nullptr, 3, file.c_str()}}) {
        Actions()[4] = [&](parser::IJobManagement& jobs, CDataCaddy&) {
            parser::CJData job;
            job.data = c.data;
            job.size = c.size;
            job.file = c.file;
            jobs.createJob(job);
        };
        kirva::testing::LogCapture log;
        auto processor = makeProcessor();
        CDataCaddy record;
        fill(record, kktext, "t");
        EXPECT_THROW(processor->ProcessQueue(&record), CKirvaRunTime::CRuntimeException);
        EXPECT_TRUE(log.containsError(L"Invalid CJData passed to createJob()"));
    }
}

// clearCache

TEST_F(ChainTest, SixProcessorsListThirtyRecordsAndClearCacheEmptiesTheList)
{
    std::vector<std::unique_ptr<CDataProcessor>> processors;
    for (int i = 0; i < 6; ++i)
        processors.push_back(makeProcessor());
    EXPECT_EQ(CDataProcessor::pendingCacheRecords(), 30u);
    EXPECT_EQ(CDataProcessor::clearCache(), 1);
    EXPECT_EQ(ClearCounts()[0], 6);
    EXPECT_EQ(CDataProcessor::pendingCacheRecords(), 0u);
    EXPECT_EQ(CDataProcessor::clearCache(), 1);
    EXPECT_EQ(ClearCounts()[0], 6);
}

namespace {
int FailingClear() { return 2; }
int ThrowingClear() { throw std::runtime_error("no"); }
}  // namespace

TEST_F(ChainTest, ClearCacheFailuresAreLoggedAndTheRestStillRuns)
{
    ParserStatics html = RecordingStatics<0>();
    html.clearCache = FailingClear;
    parser::setBuiltInParser(html);
    ParserStatics js = RecordingStatics<1>();
    js.clearCache = ThrowingClear;
    parser::setBuiltInParser(js);
    auto processor = makeProcessor();
    kirva::testing::LogCapture log;
    EXPECT_EQ(CDataProcessor::clearCache(), 3);
    EXPECT_EQ(ClearCounts()[4], 1);
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"clearCache failed with code 2 for plugin 61579814-984E-4823-A47B-A272E763E284"));
    EXPECT_TRUE(log.containsError(
        L"A parser threw an exception while having its cache cleared. AAD26F0C-64DB-4b14-B01B-74E8D26E6993"));
    EXPECT_EQ(CDataProcessor::pendingCacheRecords(), 0u);
}
