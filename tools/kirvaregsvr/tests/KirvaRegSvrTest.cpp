// kirvaregsvr run as the setup steps run it: a component library and a server
// program registered and unregistered in the registry store.
#include "platform/com/Com.h"

#include "testing/Process.h"

#include <gtest/gtest.h>

namespace {

int RegSvr(std::vector<std::string> args)
{
    args.insert(args.begin(), KIRVA_REGSVR);
    return kirva::testing::ExitStatus(kirva::testing::Spawn(args));
}

bool Registered(const wchar_t* progId)
{
    CLSID clsid{};
    return CLSIDFromProgID(progId, &clsid) == S_OK;
}

TEST(KirvaRegSvr, RegistersAndUnregistersALibraryAndAServerProgram)
{
    const struct
    {
        const char* file;
        const wchar_t* progId;
    } cases[] = {
        {KIRVA_SCRIPTPARSER_LIBRARY, L"ScriptParser.Parser_vt"},
        {KIRVA_SCRIPT_TASK, L"PlayBackLS.PlayBackMain_vt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_FALSE(Registered(c.progId));
        EXPECT_EQ(RegSvr({"/s", c.file}), 0);
        EXPECT_TRUE(Registered(c.progId));
        EXPECT_EQ(RegSvr({"/u", "/s", c.file}), 0);
        EXPECT_FALSE(Registered(c.progId));
    }
}

TEST(KirvaRegSvr, AMissingFileOrNoFileFails)
{
    EXPECT_EQ(RegSvr({"/s", "/nonexistent/component.so"}), 1);
    EXPECT_EQ(RegSvr({"/s", "/nonexistent/server"}), 1);
    EXPECT_EQ(RegSvr({"/s"}), 2);
}

}  // namespace
