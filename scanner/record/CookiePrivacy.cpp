// Compact policy tokens, the judgement of a policy and the class of a cookie.
#include "scanner/record/CookiePrivacy.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<const wchar_t*, 53> kTokens = {
    L"DSP", L"NID", L"TST", L"COR", L"MON", L"LAW", L"NOI", L"ALL", L"CAO", L"IDC", L"OTI", L"NON", L"OUR", L"DEL",
    L"SAM", L"UNR", L"PUB", L"OTR", L"ADM", L"CUR", L"ADM", L"DEV", L"TAI", L"PSA", L"PSD", L"IVA", L"IVD", L"CON",
    L"HIS", L"TEL", L"OTP", L"PHY", L"ONL", L"UNI", L"PUR", L"FIN", L"COM", L"NAV", L"INT", L"DEM", L"CNT", L"STA",
    L"POL", L"HEA", L"PRE", L"LOC", L"GOV", L"OTC", L"NOR", L"STP", L"LEG", L"BUS", L"IND",
};

int SuffixOf(const CStdStr& token)
{
    if (token.size() != 4)
        return kSuffixNone;
    switch (token[3]) {
    case L'a':
        return kSuffixA;
    case L'i':
        return kSuffixOptIn;
    case L'o':
        return kSuffixOptOut;
    default:
        return kSuffixOther;
    }
}

}  // namespace

CompactPolicyToken LookupCompactPolicyToken(const CStdStr& token, int& suffixClass)
{
    suffixClass = SuffixOf(token);
    if (token.size() < 3)
        return kTokenUnknown;
    for (std::size_t i = 0; i < kTokens.size(); ++i)
        if (token.compare(0, 3, kTokens[i]) == 0)
            return static_cast<CompactPolicyToken>(i);
    return kTokenUnknown;
}

LONG JudgeCompactPolicy(const CStdStr& policyIn)
{
    CStdStr rest = policyIn;
    rest.Trim();
    LONG judgement = kPolicyAcceptable;
    while (!rest.empty()) {
        const std::size_t blank = rest.find(L' ');
        CStdStr token = rest.substr(0, blank);
        token.Trim();
        rest = blank == std::wstring::npos ? CStdStr() : CStdStr(rest.substr(blank + 1));
        rest.Trim();
        int suffix = kSuffixNone;
        switch (LookupCompactPolicyToken(token, suffix)) {
        case kTokenUnknown:
        case kTokenPHY:
        case kTokenONL:
        case kTokenFIN:
        case kTokenGOV:
            return kPolicyUnacceptable;
        case kTokenSAM:
        case kTokenUNR:
        case kTokenPUB:
        case kTokenOTR:
        case kTokenIVA:
        case kTokenIVD:
        case kTokenCON:
        case kTokenTEL:
        case kTokenOTP:
            if (suffix != kSuffixOptIn)
                return kPolicyUnacceptable;
            if (judgement == kPolicyAcceptable)
                judgement = kPolicyOptInOnly;
            break;
        default:
            break;
        }
    }
    return judgement;
}

LONG ClassifyCookie(LONG judgement, bool persistentFirstParty, bool sessionFirstParty, bool persistentThirdParty,
                    bool sessionThirdParty)
{
    if (judgement < kPolicyAcceptable || judgement > kPolicyMissing)
        return 5;
    const bool acceptable = judgement == kPolicyAcceptable || judgement == kPolicyOptInOnly;
    LONG result = 5;
    if (persistentFirstParty)
        result = acceptable ? 4 : judgement == kPolicyUnacceptable ? 2 : 3;
    if (sessionFirstParty)
        result = std::min<LONG>(result, acceptable ? 4 : 3);
    if (persistentThirdParty || sessionThirdParty) {
        const LONG cap = judgement == kPolicyAcceptable ? 4 : judgement == kPolicyOptInOnly ? 2 : 1;
        result = std::min(result, cap);
    }
    return result;
}

LONG ClassifyCookieByPolicy(const CStdStr& policy, bool persistentFirstParty, bool sessionFirstParty,
                            bool persistentThirdParty, bool sessionThirdParty)
{
    return ClassifyCookie(JudgeCompactPolicy(policy), persistentFirstParty, sessionFirstParty, persistentThirdParty,
                          sessionThirdParty);
}
