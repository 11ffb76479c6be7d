// The numbers clients see of the engine: event codes of event ids, the status
// of an engine state, the task's return code, and the event record itself.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

// 0 idle; 1, 2, 9 working; 3, 5 stopping or pausing; 4, 7, 8 finished;
// 6 paused; 11 the script result; every other id (10, above 11, negative) as it is.
int MapStateToEventCode(int id);

// `IKIRVAScriptable::GetStatus`: the code of the state; E_UNEXPECTED (the value
// still given) when it maps to -1.
HRESULT StatusOfEngineState(LONG state, LONG* status);

// `IKIRVAScriptable::GetReturnCode`: 4 never started, 259 under way, 3 stopped
// or failed, 0 or 1 for a completed scan without or with problems, else 5.
LONG ReturnCodeOfEngineState(LONG state, bool siteHasProblems);

// "<E><C>%d</C><D>%s</D></E>" with the code of the id and the encoded text.
CStdStr MakeEventRecord(int id, const wchar_t* text);
// Optional events (25 to the last event id) reach only clients that subscribed them.
constexpr int kFirstOptionalEvent = 25;
constexpr int kLastEvent = 30;
