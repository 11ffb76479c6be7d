// The two plug-in libraries found in a plug-in folder, loaded, registered
// and run by the real parser chain on image and Word resources.
#include "common/uri/Uri.h"
#include "parser/chain/tests/ChainFixture.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace chain_tests;

namespace {

const wchar_t* kScripts =
    L"<plugin_scripts>"
    L"<mime_type name=\"image/gif\"><plugin GUID=\"E513710C-2E57-4884-81A6-D62299591E25\" name=\"Read image data\" "
    L"file=\"KIRVAImageParser.dll\" enabled=\"true\"/></mime_type>"
    L"<mime_type name=\"image/bmp\"><plugin GUID=\"E513710C-2E57-4884-81A6-D62299591E25\" name=\"Read image data\" "
    L"file=\"KIRVAImageParser.dll\" enabled=\"true\"/></mime_type>"
    L"<mime_type name=\"application/msword\"><plugin GUID=\"12237B37-2585-40b1-A92B-D092B029675F\" "
    L"name=\"Extract links from MS Word files\" file=\"Word9LinkHarvester.dll\" enabled=\"1\"/></mime_type>"
    L"</plugin_scripts>";

CStdStr Field(CDataCaddy& record, const wchar_t* name)
{
    CStdStr text;
    EXPECT_TRUE(record.getField(name, &text, kFieldString)) << name;
    return text;
}

// The outbound links of the record as "uri by plugin".
std::vector<std::wstring> Outbound(CDataCaddy& record)
{
    std::vector<std::wstring> links;
    const CXTreeNode* list = record.getTree().findFirst(L"outbound_links");
    for (CXTreeNode* row = list ? list->firstChild() : nullptr; row; row = row->nextSibling()) {
        const CXTreeNode* uri = CXTree::findChild(row, L"uri", nullptr, nullptr, nullptr, true);
        const CXTreeNode* plugin = CXTree::findChild(row, L"plugin", nullptr, nullptr, nullptr, true);
        const std::wstring uriText = uri ? uri->text() : L"?";
        const std::wstring pluginText = plugin ? plugin->text() : L"?";
        links.push_back(uriText + L" by " + pluginText);
    }
    return links;
}

bool IsLoaded(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

}  // namespace

class PluginChainTest : public ChainTest
{
protected:
    PluginChainTest() : m_folder(m_home.path() + "/plugins/parser")
    {
        std::filesystem::create_directories(m_folder + "/word");
        std::filesystem::copy_file(KIRVA_TEST_IMAGE_PLUGIN, m_folder + "/KirvaImageParser.so");
        std::filesystem::copy_file(KIRVA_TEST_WORD_PLUGIN, m_folder + "/word/Word9LinkHarvester.so");
        ::setenv("KIRVA_PARSER_PLUGINS", m_folder.c_str(), 1);
        ::setenv("KIRVA_HARVESTWORDLINKS", KIRVA_TEST_LISTER, 1);
        setScripts(kScripts);
    }
    ~PluginChainTest() override
    {
        ::unsetenv("KIRVA_PARSER_PLUGINS");
        ::unsetenv("KIRVA_HARVESTWORDLINKS");
    }

    static void fillBytes(CDataCaddy& record, LONG kind, const std::string& bytes)
    {
        CDynBinBuffer content;
        content.append(bytes.data(), static_cast<DWORD>(bytes.size()));
        record.resetContent(content);
        record.setKind(kind);
        LONG location = 0;
        record.setField(L"location", &location, kFieldLong);
    }
    static LinkProperty Resource(const wchar_t* address)
    {
        LinkProperty link;
        link.m_pUri = createURIObject(address, address, false, true, 0);
        return link;
    }

    std::string m_folder;
};

TEST_F(PluginChainTest, ImagesAndWordDocumentsAreReadByThePlugins)
{
    {
        auto processor = makeProcessor();
        EXPECT_TRUE(processor->hasParser(L"E513710C-2E57-4884-81A6-D62299591E25"));
        EXPECT_TRUE(processor->hasParser(L"12237B37-2585-40b1-A92B-D092B029675F"));

        CDataCaddy gif(Resource(L"http://site.test/a.gif"));
        fillBytes(gif, kkgif, std::string("GIF89a\x20\x00\x10\x00\xF2\x00\x00", 13));
        processor->ProcessQueue(&gif);
        EXPECT_EQ(Field(gif, L"i_width"), L"32");
        EXPECT_EQ(Field(gif, L"i_height"), L"16");
        EXPECT_EQ(Field(gif, L"i_bit_depth"), L"3");

        CDataCaddy bmp(Resource(L"http://site.test/a.bmp"));
        fillBytes(bmp, 54, std::string("BM") + std::string(12, '\0') + std::string("\x0C\0\0\0\x05\0\x07\0\x01\0\x04\0", 12));
        processor->ProcessQueue(&bmp);
        EXPECT_EQ(Field(bmp, L"i_width"), L"5");
        EXPECT_EQ(Field(bmp, L"i_height"), L"7");
        EXPECT_EQ(Field(bmp, L"i_bit_depth"), L"4");

        std::ifstream in(KIRVA_TEST_FIXTURES "/links.doc", std::ios::binary);
        const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CDataCaddy word(Resource(L"http://site.test/docs/links.doc"));
        fillBytes(word, kkword_document, document);
        processor->ProcessQueue(&word);
        EXPECT_EQ(Outbound(word),
                  (std::vector<std::wstring>{L"http://a/ by Word 9 Link Harvester",
                                             L"https://example.test/page?x=1&y=2 by Word 9 Link Harvester",
                                             L"mailto:someone@example.test by Word 9 Link Harvester",
                                             L"http://site.test/other/page.html by Word 9 Link Harvester",
                                             L"http://a/\xE4-caf\xE9 by Word 9 Link Harvester"}));
        EXPECT_EQ(parser::CDataProcessor::clearCache(), 1) << "the Word plug-in's cache function answers 1";
    }
    // The libraries stay loaded for the next scan (they carry process-wide
    // state of their own); the next data processor runs them again, and no
    // call left a working file behind.
    EXPECT_TRUE(IsLoaded(m_folder + "/KirvaImageParser.so"));
    EXPECT_TRUE(IsLoaded(m_folder + "/word/Word9LinkHarvester.so"));
    auto processor = makeProcessor();
    CDataCaddy gif(Resource(L"http://site.test/b.gif"));
    fillBytes(gif, kkgif, std::string("GIF87a\x02\x00\x03\x00\x80", 11));
    processor->ProcessQueue(&gif);
    EXPECT_EQ(Field(gif, L"i_width"), L"2");
    EXPECT_EQ(Field(gif, L"i_bit_depth"), L"1");
    const char* temp = std::getenv("KIRVATEMP");
    ASSERT_TRUE(temp);
    int workingFolders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp)) {
        const bool inWorkingFolder = entry.path().parent_path().filename().string().starts_with("CWord9LinkHarvester");
        EXPECT_FALSE(inWorkingFolder) << "left behind: " << entry.path();
        workingFolders += entry.path().filename().string().starts_with("CWord9LinkHarvester");
    }
    EXPECT_EQ(workingFolders, 1);
}
