// The proxy-script helper functions written in JavaScript itself (the ones
// that need no host lookup); the engine defines them before the script runs.
#pragma once

namespace kirva::pac {

extern const char* const kPacScriptHelpers;

}  // namespace kirva::pac
