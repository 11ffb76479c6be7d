// Settings files: written as UTF-16LE behind the byte-order mark; read in that
// form, as ANSI text and as a binary tree file.
#include "common/startup/StartupParms2.h"

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using kirva::testing::TempHome;

namespace {

CStdStr Written(CStartupParms2& parms)
{
    CStdStr text;
    parms.writeText(text);
    return text;
}

CStartupParms2 Sample()
{
    CStartupParms2 parms;
    parms.start_URI = L"http://www.example.com/caf\u00e9/index.htm";
    parms.proxy_password = L"proxy secret";
    parms.level_limit = 4;
    parms.session_id = L"sid|;|/shop||";
    return parms;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StartupFileTest : public ::testing::Test
{
protected:
    TempHome m_home;
    const std::string m_path = m_home.path() + "/site.xprm";
    const CStdStr m_widePath = kirva::AnsiToWide(m_path);
};

}  // namespace

TEST_F(StartupFileTest, WrittenAsUtf16WithByteOrderMark)
{
    CStartupParms2 parms = Sample();
    ASSERT_TRUE(parms.writeFile(m_widePath));
    EXPECT_EQ(FileBytes(m_path), "\xFF\xFE" + kirva::WideToUtf16LE(Written(parms)));
}

TEST_F(StartupFileTest, EachFormReadsBackTheSameSettings)
{
    CStartupParms2 parms = Sample();
    const CStdStr text = Written(parms);
    CXTree tree;
    tree.parse(text);
    CDynBinBuffer binary;
    tree.getBinary(binary);
    const struct
    {
        const char* form;
        std::string bytes;
    } forms[] = {
        {"UTF-16LE with mark", "\xFF\xFE" + kirva::WideToUtf16LE(text)},
        {"ANSI", kirva::WideToUtf8(text)},
        {"binary", std::string(reinterpret_cast<const char*>(binary.data()), binary.size())},
    };
    for (const auto& f : forms) {
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << f.bytes;
        CStartupParms2 read;
        ASSERT_TRUE(read.readFile(m_widePath)) << f.form;
        EXPECT_EQ(Written(read), text) << f.form;
        EXPECT_EQ(read.proxy_password, L"proxy secret") << f.form;
    }
}

TEST_F(StartupFileTest, UnreadableFileLeavesTheSettings)
{
    CStartupParms2 read = Sample();
    const CStdStr before = Written(read);
    EXPECT_FALSE(read.readFile(m_widePath));  // missing
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        << kirva::WideToUtf16LE(L"XTREE_B_001") + std::string("\x07\0", 2);  // damaged binary file
    EXPECT_FALSE(read.readFile(m_widePath));
    EXPECT_EQ(Written(read), before);
}
