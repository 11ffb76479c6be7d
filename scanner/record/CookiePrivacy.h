// The privacy class of cookies: the compact privacy policy that came with a
// response is judged token by token, and a cookie's kind (session or
// persistent, first or third party) under that judgement gives a class from
// 1 (worst) to 5. Pure functions without state.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

// The tokens of the compact policy vocabulary, in the order of the lookup
// table (ADM stands there twice; the lookup answers the first).
enum CompactPolicyToken : int {
    kTokenUnknown = -1,
    kTokenDSP, kTokenNID, kTokenTST, kTokenCOR, kTokenMON, kTokenLAW, kTokenNOI, kTokenALL, kTokenCAO,
    kTokenIDC, kTokenOTI, kTokenNON, kTokenOUR, kTokenDEL, kTokenSAM, kTokenUNR, kTokenPUB, kTokenOTR,
    kTokenADM, kTokenCUR, kTokenADM2, kTokenDEV, kTokenTAI, kTokenPSA, kTokenPSD, kTokenIVA, kTokenIVD,
    kTokenCON, kTokenHIS, kTokenTEL, kTokenOTP, kTokenPHY, kTokenONL, kTokenUNI, kTokenPUR, kTokenFIN,
    kTokenCOM, kTokenNAV, kTokenINT, kTokenDEM, kTokenCNT, kTokenSTA, kTokenPOL, kTokenHEA, kTokenPRE,
    kTokenLOC, kTokenGOV, kTokenOTC, kTokenNOR, kTokenSTP, kTokenLEG, kTokenBUS, kTokenIND,
};

// The fourth letter of a token.
enum TokenSuffix : int {
    kSuffixOther = 0,
    kSuffixNone = 1,  // the token is not four characters long
    kSuffixA = 2,
    kSuffixOptIn = 3,   // "i"
    kSuffixOptOut = 4,  // "o"
};

enum PolicyJudgement : LONG {
    kPolicyAcceptable = 0,
    kPolicyOptInOnly = 1,  // acceptable because the sensitive practices are opt-in only
    kPolicyUnacceptable = 2,
    kPolicyMissing = 3,  // given by callers; never the result of a judgement
};

CompactPolicyToken LookupCompactPolicyToken(const CStdStr& token, int& suffixClass);
LONG JudgeCompactPolicy(const CStdStr& policy);
// Exactly one of the four flags is meant to be set; none gives 5.
LONG ClassifyCookie(LONG judgement, bool persistentFirstParty, bool sessionFirstParty, bool persistentThirdParty,
                    bool sessionThirdParty);
LONG ClassifyCookieByPolicy(const CStdStr& policy, bool persistentFirstParty, bool sessionFirstParty,
                            bool persistentThirdParty, bool sessionThirdParty);
