// The text of a password element (or one the settings mark secret) never
// reaches a log record: not the tag-tree builder's trace of each copied
// element, not the text of a document that failed to parse.
#include "common/xtree/SecretElements.h"
#include "common/xtree/XTag.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using kirva::testing::LogCapture;
using kirva::xtree::IsSecretElement;
using kirva::xtree::LoggedDocument;

bool AnyRecordHolds(const LogCapture& log, const std::wstring& text)
{
    for (const auto& record : log.records())
        if (record.text.find(text) != std::wstring::npos)
            return true;
    return false;
}

TEST(SecretElements, PasswordNamesAndMarkedNames)
{
    kirva::xtree::MarkSecretElement(L"api_Token");
    for (const wchar_t* name : {L"password", L"proxy_password", L"ftp_password", L"ProxyPassword", L"API_TOKEN"})
        EXPECT_TRUE(IsSecretElement(name)) << kirva::WideToUtf8(name);
    for (const wchar_t* name : {L"user_name", L"passwords", L"real_name", L"", L"pass"})
        EXPECT_FALSE(IsSecretElement(name)) << kirva::WideToUtf8(name);
}

TEST(SecretElements, DocumentTextsHideTheSecretsOnly)
{
    const struct
    {
        const wchar_t* text;
        const wchar_t* logged;
    } cases[] = {
        {L"<a><password>s3cret</password><b>open</b></a>", L"<a><password>********</password><b>open</b></a>"},
        {L"<realm_entry><user_name>ann</user_name><Password attr=\"1\">x y</Password>",
         L"<realm_entry><user_name>ann</user_name><Password attr=\"1\">********</Password>"},
        {L"<proxy_password><![CDATA[a<b]]></proxy_password>", L"<proxy_password>********</proxy_password>"},
        {L"<password/><password></password>", L"<password/><password></password>"},
        {L"<password>unterminated", L"<password>********"},
        {L"no tags at all", L"no tags at all"},
        {L"<a><password", L"<a><password"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoggedDocument(c.text), c.logged) << kirva::WideToUtf8(c.text);
}

TEST(SecretElements, TheTreeBuildersTraceAndParseFailuresHideThem)
{
    LogCapture log;
    CXTree source;
    ASSERT_TRUE(source.parse(L"<settings><realms><realm_entry><user_name>ann</user_name>"
                             L"<password>plain-4711</password></realm_entry></realms>"
                             L"<proxy_password>proxy-4711</proxy_password></settings>"));
    CXTree copy;
    source.copySubtree(source.findFirst(L"settings"), copy);
    ASSERT_NE(copy.findFirst(L"password"), nullptr);
    EXPECT_EQ(copy.findFirst(L"password")->text(), L"plain-4711") << "the copy keeps the text";
    EXPECT_TRUE(AnyRecordHolds(log, L"inserting: (password - ********)"));
    EXPECT_TRUE(AnyRecordHolds(log, L"inserting: (user_name - ann)"));

    CXTag tag;
    tag.parse(L"<a><password>tag-4711</password>");
    CXTree broken;
    try {
        broken.parse(L"<a><password>tree-4711</password></b>");
    } catch (...) {
    }
    for (const wchar_t* secret : {L"plain-4711", L"proxy-4711", L"tag-4711", L"tree-4711"})
        EXPECT_FALSE(AnyRecordHolds(log, secret)) << kirva::WideToUtf8(secret);
}

}  // namespace
