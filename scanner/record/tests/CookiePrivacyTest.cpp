#include "scanner/record/CookiePrivacy.h"

#include <gtest/gtest.h>

namespace {

TEST(CookiePrivacy, TokensAreLookedUpByTheirFirstThreeLetters)
{
    struct Case
    {
        const wchar_t* token;
        CompactPolicyToken identity;
        int suffix;
    };
    const Case cases[] = {
        {L"DSP", kTokenDSP, kSuffixNone},       {L"CURa", kTokenCUR, kSuffixA},
        {L"SAMi", kTokenSAM, kSuffixOptIn},     {L"SAMo", kTokenSAM, kSuffixOptOut},
        {L"TELx", kTokenTEL, kSuffixOther},     {L"ADM", kTokenADM, kSuffixNone},
        {L"IND", kTokenIND, kSuffixNone},       {L"INDEX", kTokenIND, kSuffixNone},
        {L"noi", kTokenUnknown, kSuffixNone},   {L"XYZ", kTokenUnknown, kSuffixNone},
        {L"NO", kTokenUnknown, kSuffixNone},    {L"", kTokenUnknown, kSuffixNone},
    };
    for (const Case& c : cases) {
        int suffix = -1;
        EXPECT_EQ(LookupCompactPolicyToken(c.token, suffix), c.identity) << testing::PrintToString(std::wstring(c.token));
        EXPECT_EQ(suffix, c.suffix);
    }
}

TEST(CookiePrivacy, PoliciesAreJudgedTokenByToken)
{
    struct Case
    {
        const wchar_t* policy;
        LONG judgement;
    };
    const Case cases[] = {
        {L"NOI DSP COR NID CURa ADMa", kPolicyAcceptable},
        {L"NOI DSP COR PSAa SAMo", kPolicyUnacceptable},
        {L"NOI SAMi", kPolicyOptInOnly},
        {L"SAMi UNRi PUBi", kPolicyOptInOnly},
        {L"  NOI   DSP  ", kPolicyAcceptable},
        {L"", kPolicyAcceptable},
        {L"   ", kPolicyAcceptable},
        {L"NOI dsp", kPolicyUnacceptable},
        {L"NOI QQQ", kPolicyUnacceptable},
        {L"NOI PHY", kPolicyUnacceptable},
        {L"ONLi", kPolicyUnacceptable},
        {L"FIN", kPolicyUnacceptable},
        {L"GOV", kPolicyUnacceptable},
        {L"SAMi TEL", kPolicyUnacceptable},
        {L"CON", kPolicyUnacceptable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JudgeCompactPolicy(c.policy), c.judgement) << testing::PrintToString(std::wstring(c.policy));
}

TEST(CookiePrivacy, ClassesFollowTheCookieKindAndTheJudgement)
{
    // Rows: persistent first party, session first party, persistent third
    // party, session third party; columns: judgements 0 to 3.
    const LONG expected[4][4] = {{4, 4, 2, 3}, {4, 4, 3, 3}, {4, 2, 1, 1}, {4, 2, 1, 1}};
    for (int kind = 0; kind < 4; ++kind)
        for (LONG judgement = 0; judgement < 4; ++judgement)
            EXPECT_EQ(ClassifyCookie(judgement, kind == 0, kind == 1, kind == 2, kind == 3), expected[kind][judgement])
                << kind << " " << judgement;
    EXPECT_EQ(ClassifyCookie(0, false, false, false, false), 5);
    EXPECT_EQ(ClassifyCookie(4, true, false, false, false), 5);
    // Several kinds at once: the lowest class wins.
    EXPECT_EQ(ClassifyCookie(2, true, true, false, false), 2);
    EXPECT_EQ(ClassifyCookie(3, false, true, false, true), 1);
    EXPECT_EQ(ClassifyCookieByPolicy(L"NOI SAMi", false, false, true, false), 2);
}

}  // namespace
