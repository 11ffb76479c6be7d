// The five plug-in switches of version-3 documents as the site's own plug-in
// states, on the installed plug-in tree and one with every mapped plug-in.
#include "common/db/DefaultSettings.h"
#include "common/startup/StartupParms2.h"
#include "platform/core/TextConv.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr const wchar_t* kVersion3 = L"KIRVA Software Inc. Startup Parameters Version 3";

// The installed tree, with the converter, validation and spelling plug-ins
// that later packages add (one of them nested).
CStdStr GlobalScripts()
{
    CXTree settings;
    EXPECT_TRUE(settings.parse(kirva::AnsiToWide(std::string(kvtprefs::DefaultSettingsDocument()))));
    CXTree scripts;
    settings.copySubtree(settings.findFirst(L"plugin_scripts"), scripts);
    CXTree extra;
    extra.parse(L"<mime_type name=\"application/msword\">"
                L"<plugin GUID=\"1DD2EF98-5154-4251-BDC2-FA4DFD39BD64\" name=\"Convert\" enabled=\"1\">"
                L"<mime_type name=\"text/html\"><plugin GUID=\"74785A7C-A45E-425f-BA85-6F23F85C57DF\" enabled=\"1\"/>"
                L"<plugin GUID=\"8768CF46-26DD-454d-84C6-2D66049D6678\" enabled=\"0\"/></mime_type></plugin>"
                L"<plugin GUID=\"EE54CD13-874A-44bb-938D-D2C36D1C7783\" enabled=\"1\"/>"
                L"<plugin GUID=\"8D62153C-9CA7-46EA-8684-38CADE4F5A90\" enabled=\"1\"/></mime_type>");
    scripts.mergeTree(extra, scripts.root()->firstChild(), true);
    CStdStr text;
    scripts.getXML(text, false);
    return text;
}

CStdStr Document(const CStdStr& version, const CStdStr& body)
{
    return L"<startup_parameters><startup_parameters_version>" + version + L"</startup_parameters_version>" + body +
           L"</startup_parameters>";
}

// GUID -> the "enabled" texts of its elements in the site's subtree.
std::map<std::wstring, std::wstring> SiteStates(const CStartupParms2& parms)
{
    std::map<std::wstring, std::wstring> states;
    for (CXTreeIterator it = parms.extended_settings.begin(); it != parms.extended_settings.end(); ++it)
        if (it->isNamed(L"plugin"))
            states[it->getAttribute(L"GUID")] += it->getAttribute(L"enabled");
    return states;
}

TEST(PluginMigration, NonHtmlOffSwitchesTheConverterPluginsOff)
{
    kirva::testing::TempHome home;
    CStartupParms2 parms;
    parms.readText(Document(kVersion3, L"<parse_non_html>0</parse_non_html>"));
    ASSERT_FALSE(parms.parse_non_html);
    ASSERT_TRUE(parms.MigratePluginFlags(GlobalScripts()));
    const auto states = SiteStates(parms);
    const std::map<std::wstring, std::wstring> expected = {
        {L"12237B37-2585-40b1-A92B-D092B029675F", L"0"}, {L"1DD2EF98-5154-4251-BDC2-FA4DFD39BD64", L"0"},
        {L"74785A7C-A45E-425f-BA85-6F23F85C57DF", L"0"}, {L"EE54CD13-874A-44bb-938D-D2C36D1C7783", L"0"},
        {L"E513710C-2E57-4884-81A6-D62299591E25", L"11111"},  // one per image type
        {L"6A857680-0D14-4dbe-BD89-53E6348E00AB", L"1"},     {L"8768CF46-26DD-454d-84C6-2D66049D6678", L"1"},
        {L"8D62153C-9CA7-46EA-8684-38CADE4F5A90", L"1"},
    };
    for (const auto& [guid, enabled] : expected)
        EXPECT_EQ(states.at(guid), enabled) << kirva::WideToUtf8(guid);
    // Unmapped plug-ins keep the installed states.
    EXPECT_EQ(states.at(L"AAD26F0C-64DB-4b14-B01B-74E8D26E6993"), L"truetruetrue");
    EXPECT_TRUE(parms.parse_non_html && parms.read_image_data && parms.verify_html && parms.run_spell_check &&
                parms.parse_javaserverpages);

    // Once only, and the subtree is written with the document.
    EXPECT_FALSE(parms.MigratePluginFlags(GlobalScripts()));
    CStdStr text;
    parms.writeText(text);
    CStartupParms2 reread;
    reread.readText(text);
    EXPECT_EQ(SiteStates(reread), states);
}

TEST(PluginMigration, TheImageTypesBecomeOneElementEach)
{
    kirva::testing::TempHome home;
    CStartupParms2 parms;
    parms.readText(Document(kVersion3, L"<read_image_data>0</read_image_data>"));
    ASSERT_TRUE(parms.MigratePluginFlags(GlobalScripts()));
    std::vector<std::wstring> imageTypes;
    bool joined = false;
    for (CXTreeIterator it = parms.extended_settings.begin(); it != parms.extended_settings.end(); ++it) {
        if (!it->isNamed(L"mime_type"))
            continue;
        const std::wstring name = it->getAttribute(L"name");
        joined = joined || name.find(L',') != std::wstring::npos;
        if (name.rfind(L"image/", 0) == 0) {
            imageTypes.push_back(name);
            ASSERT_NE(it->firstChild(), nullptr);
            EXPECT_STREQ(it->firstChild()->getAttribute(L"enabled"), L"0");
        }
    }
    EXPECT_FALSE(joined);
    EXPECT_EQ(imageTypes,
              (std::vector<std::wstring>{L"image/gif", L"image/jpeg", L"image/tiff", L"image/x-png", L"image/png"}));
}

TEST(PluginMigration, NothingToDo)
{
    kirva::testing::TempHome home;
    const struct
    {
        const char* why;
        CStdStr version;
        CStdStr body;
    } cases[] = {
        {"a current document", L"KIRVASPV4", L"<parse_non_html>0</parse_non_html>"},
        {"every switch on", kVersion3, L""},
        {"plug-in states of its own", kVersion3,
         L"<parse_non_html>0</parse_non_html><extended_settings><plugin_scripts><mime_type name=\"text/html\">"
         L"<plugin GUID=\"EE54CD13-874A-44bb-938D-D2C36D1C7783\" enabled=\"1\"/></mime_type></plugin_scripts>"
         L"</extended_settings>"},
    };
    for (const auto& c : cases) {
        CStartupParms2 parms;
        parms.readText(Document(c.version, c.body));
        CStdStr before;
        parms.extended_settings.getXML(before, false);
        EXPECT_FALSE(parms.MigratePluginFlags(GlobalScripts())) << c.why;
        CStdStr after;
        parms.extended_settings.getXML(after, false);
        EXPECT_EQ(after, before) << c.why;
    }
    CStartupParms2 parms;
    parms.readText(Document(kVersion3, L"<verify_html>0</verify_html>"));
    EXPECT_FALSE(parms.MigratePluginFlags(L""));
    EXPECT_FALSE(parms.verify_html);
}

}  // namespace
