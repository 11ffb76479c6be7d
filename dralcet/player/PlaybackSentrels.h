// The Sentrel rules a package names, applied to the top-level pages its
// playback reaches: the package's match pairs (one scope per path), the
// failed rules met so far as tag text, and the package result's rule, test
// and failure entries. A server plays one run at a time, so this is kept for
// the process.
#pragma once

#include "common/startup/StartupParmLists.h"
#include "dralcet/browser/BrowserWindow.h"

#include <string>

namespace dralcet {

namespace playback {
class CMasterTargetIdTable;
}

// A new package run starts without match pairs and without failures.
void ResetPlaybackSentrels();
// False when a scope of that path is registered already (the first one stays).
bool AddPlaybackSentrelScope(SentrelScope scope);
SentrelScopes PlaybackSentrelScopes();
bool PlaybackSentrelsRegistered();
std::wstring FailedSentrelText();

// One top-level window's page: its rules are evaluated and the failed ones
// appended to the failed text. Frames are never evaluated.
void EvaluateSentrelsOnPage(playback::CMasterTargetIdTable& table, const browser::WindowPtr& window);

// The rule and test elements of every registered rule id that the
// preferences hold; false (outputs unchanged) when the rules cannot be loaded.
bool GetAllSentrelsFromDB(std::wstring& rules, std::wstring& tests, int taskLogId);

}  // namespace dralcet
