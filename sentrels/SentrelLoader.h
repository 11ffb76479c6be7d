// The rule base: rules and tests by id, loaded from the preferences section of
// the rules (the database, or a file) or from a scan's settings document.
#pragma once

#include "sentrels/Sentrel.h"
#include "sentrels/SentrelTest.h"

#include <map>

class CXTree;
class CStartupParms2;

using SentrelRules = std::map<DWORD, CSentrel>;
using SentrelTests = std::map<DWORD, CSentrelTest>;

// The next free ids, for the editors.
struct SentrelNextIds
{
    DWORD nextRuleID = 1;
    DWORD nextTestID = 1;
};

// From the file when a path is given, else from preferences section 5 of
// machine "Sentrels"; text, when given, receives what was read. 0 on success,
// 1 when the file cannot be read or the document is malformed. A test whose
// expression does not compile raises boost::regex_error.
int LoadSentrelsFromPreferences(SentrelRules& rules, SentrelTests& tests, SentrelNextIds& nextIds,
                                const wchar_t* filePath, CStdStr* text);
// From the first `sentrels_prefs` element of a tree; 0 also when there is none.
int LoadSentrelsFromTree(const CXTree& tree, SentrelRules& rules, SentrelTests& tests, SentrelNextIds& nextIds);
// Writes the rule base into the settings' extended tree: a new
// `sentrels_prefs` (next ids, the rules, then the tests, each in id order)
// takes the place of the old one under "extended_settings". 0 on success, 1
// when it cannot be inserted; a rule or test that cannot be written is a
// failed verification and the rest are written.
int SaveSentrelsToPreferences(CStartupParms2& parameters, const SentrelRules& rules, const SentrelTests& tests,
                              const SentrelNextIds& nextIds);
