#include "ChainFixture.h"
#include "parser/chain/PluginLibrary.h"

#include <dlfcn.h>
#include <filesystem>

using namespace chain_tests;
using parser::CDataProcessor;

namespace {

constexpr const wchar_t* kImageGuid = L"E513710C-2E57-4884-81A6-D62299591E25";
constexpr const wchar_t* kWordGuid = L"12237B37-2585-40b1-A92B-D092B029675F";

// Scripts that run the image reader on GIF images and, optionally, the Word extractor.
const wchar_t* kImageScripts =
    L"<plugin_scripts><mime_type name=\"image/gif\">"
    L"<plugin GUID=\"E513710C-2E57-4884-81A6-D62299591E25\" name=\"Read image data\" enabled=\"true\"/>"
    L"</mime_type></plugin_scripts>";
const wchar_t* kImageAndWordScripts =
    L"<plugin_scripts><mime_type name=\"image/gif\">"
    L"<plugin GUID=\"E513710C-2E57-4884-81A6-D62299591E25\" name=\"Read image data\" enabled=\"true\"/>"
    L"</mime_type><mime_type name=\"application/msword\">"
    L"<plugin GUID=\"12237B37-2585-40b1-A92B-D092B029675F\" name=\"Extract links from MS Word files\" enabled=\"1\"/>"
    L"</mime_type></plugin_scripts>";

bool IsLoaded(const std::string& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

}  // namespace

class PluginLoadingTest : public ChainTest
{
protected:
    PluginLoadingTest() : m_folder(m_home.path() + "/plugins/parser")
    {
        ::setenv("KIRVA_PARSER_PLUGINS", m_folder.c_str(), 1);
    }
    ~PluginLoadingTest() override { ::unsetenv("KIRVA_PARSER_PLUGINS"); }

    // Places a built library in the plug-in folder under that name; returns its path.
    std::string install(const char* built, const std::string& relative)
    {
        const std::filesystem::path target = m_folder + "/" + relative;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(built, target);
        return target.string();
    }

    std::string m_folder;
};

TEST_F(PluginLoadingTest, LibraryInASubfolderWithOtherCapitalsIsLoadedConfiguredAndRun)
{
    const std::string path = install(KIRVA_TEST_PLUGIN_IMAGE, "sub/KirvaImageParser.so");
    install(KIRVA_TEST_PLUGIN_TWIN, "sub/Unrelated.so");
    setScripts(kImageScripts);
    {
        auto processor = makeProcessor();
        EXPECT_TRUE(processor->hasParser(kImageGuid));
        EXPECT_TRUE(IsLoaded(path));
        EXPECT_NE(std::find(m_progress.begin(), m_progress.end(),
                            std::wstring(L"27 Configuring processor ") + kImageGuid),
                  m_progress.end());
        EXPECT_EQ(m_progress.back(), std::wstring(L"27 Initializing processor ") + kImageGuid);
        std::map<CStdStr, CXTreeNode*> subtables;
        CDataCaddy::indexSubtables(subtables);
        EXPECT_EQ(subtables.count(L"ImageTestRows"), 1u) << "the subtable its configure defined is registered";
        CDataCaddy record;
        fill(record, kkgif, "GIF89a");
        processor->ProcessQueue(&record);
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_TRUE(handle);
        auto calls = reinterpret_cast<int (*)()>(::dlsym(handle, "TestPluginCalls"));
        EXPECT_EQ(calls(), 1);
        ::dlclose(handle);
        // Its clearCache returns 2.
        kirva::testing::LogCapture log;
        EXPECT_EQ(CDataProcessor::clearCache(), 3);
        EXPECT_TRUE(log.contains(kirva::log::TRACE,
                                 std::wstring(L"clearCache failed with code 2 for plugin ") + kImageGuid));
    }
    // The last data processor gone, the library is freed.
    EXPECT_FALSE(IsLoaded(path));
}

TEST_F(PluginLoadingTest, SecondLibraryWithTheSameGuidIsFreedAndItsFileGuidStaysNeeded)
{
    const std::string image = install(KIRVA_TEST_PLUGIN_IMAGE, "a/kirvaimageparser.so");
    const std::string twin = install(KIRVA_TEST_PLUGIN_TWIN, "b/WORD9LINKHARVESTER.SO");
    setScripts(kImageAndWordScripts);
    // While the libraries are configured, exactly one of the two is loaded.
    struct Seen
    {
        std::string image, twin;
        int loaded = -1;
    } seen{image, twin};
    auto probe = [](int, const wchar_t* text, void* context) {
        auto* s = static_cast<Seen*>(context);
        if (std::wstring(text).starts_with(L"Configuring processor "))
            s->loaded = IsLoaded(s->image) + IsLoaded(s->twin);
    };
    kirva::testing::LogCapture log;
    EXPECT_THROW(CDataProcessor(&m_parameters, probe, &seen), CKirvaRunTime::CRuntimeException);
    EXPECT_EQ(seen.loaded, 1);
    EXPECT_TRUE(log.containsError(L"Improper system configuration. The following processors were not found:\n"
                                  L"Extract links from MS Word files"));
    EXPECT_FALSE(IsLoaded(image));
    EXPECT_FALSE(IsLoaded(twin));
    // The freed library's record is gone from the cache list with it.
    EXPECT_EQ(CDataProcessor::pendingCacheRecords(), 5u);
    EXPECT_EQ(CDataProcessor::clearCache(), 1);
}

TEST_F(PluginLoadingTest, LibraryWithoutGetStaticsIsSkipped)
{
    const std::string path = install(KIRVA_TEST_PLUGIN_NOEXPORT, "Word9LinkHarvester.so");
    install(KIRVA_TEST_PLUGIN_IMAGE, "KIRVAImageParser.so");
    setScripts(kImageAndWordScripts);
    kirva::testing::LogCapture log;
    EXPECT_THROW(makeProcessor(), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"not found:\nExtract links from MS Word files"));
    EXPECT_FALSE(IsLoaded(path));
}

TEST_F(PluginLoadingTest, FailedConfigurationNamesThePlugin)
{
    install(KIRVA_TEST_PLUGIN_BADCONFIG, "Word9LinkHarvester.so");
    install(KIRVA_TEST_PLUGIN_IMAGE, "KIRVAImageParser.so");
    setScripts(kImageAndWordScripts);
    kirva::testing::LogCapture log;
    EXPECT_THROW(makeProcessor(), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"Configuration failed for plugin 'Extract links from MS Word files'"));
}

TEST_F(PluginLoadingTest, LaterProcessorsSkipConfigurationAndTheMissingCheck)
{
    install(KIRVA_TEST_PLUGIN_IMAGE, "KIRVAImageParser.so");
    setScripts(kImageScripts);
    auto first = makeProcessor();
    m_progress.clear();
    setScripts(kImageAndWordScripts);  // the Word extractor is not installed
    auto second = makeProcessor();
    EXPECT_TRUE(second->hasParser(kImageGuid));
    EXPECT_FALSE(second->hasParser(kWordGuid));
    for (const std::wstring& text : m_progress)
        EXPECT_EQ(text.find(L"Configuring processor"), std::wstring::npos) << text;
}

TEST_F(PluginLoadingTest, ScriptsWithoutFilesReadNoFolder)
{
    install(KIRVA_TEST_PLUGIN_IMAGE, "KIRVAImageParser.so");
    const unsigned long before = parser::PluginFolderListings();
    auto processor = makeProcessor();  // the default scripts: both plug-ins disabled
    EXPECT_EQ(parser::PluginFolderListings(), before);
    EXPECT_FALSE(processor->hasParser(kImageGuid));
}

TEST_F(PluginLoadingTest, FolderLinksAreNotFollowed)
{
    install(KIRVA_TEST_PLUGIN_IMAGE, "../elsewhere/KIRVAImageParser.so");
    std::filesystem::create_directories(m_folder);
    std::filesystem::create_directory_symlink(m_folder + "/../elsewhere", m_folder + "/link");
    std::filesystem::create_directory_symlink(m_folder, m_folder + "/loop");
    setScripts(kImageScripts);
    kirva::testing::LogCapture log;
    EXPECT_THROW(makeProcessor(), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"not found:\nRead image data"));
}

TEST(PluginFileName, DllSuffixBecomesSo)
{
    EXPECT_EQ(parser::PluginFileName(L"KIRVAImageParser.dll"), L"kirvaimageparser.so");
    EXPECT_EQ(parser::PluginFileName(L"Word9LinkHarvester.DLL"), L"word9linkharvester.so");
    EXPECT_EQ(parser::PluginFileName(L"plain.so"), L"plain.so");
    EXPECT_EQ(parser::PluginFileName(L".dll"), L".dll");
}
