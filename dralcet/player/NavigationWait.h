// The wait for the browser to finish loading after a step: once a cycle it
// takes the count records the capture object sent since the last look. The
// browser is done when it reported no open request and then stayed quiet for
// the idle limit; it is stuck when it stays quiet longer with requests open
// or unreported. Requests the capture object saw start and not yet end are
// given `reportMs` from the last report before the quiet counts.
#pragma once

#include "dralcet/player/MasterTargetIdTable.h"
#include "platform/kernel/Event.h"

#include <functional>
#include <string>

namespace dralcet {

inline constexpr int kNavigationDone = 0;
inline constexpr int kNavigationNotDone = 2;

// The value of the first "count" element of the text (the oldest record), or
// -1 when it holds none.
int FirstCount(const std::wstring& records);

// `beforeLook` runs after each cycle's wait, before the look at the records
// (tests feed records through it); it gets the cycle's number from 1.
int WaitForNavigation(playback::CMasterTargetIdTable& table, kirva::kernel::Event* stop, DWORD cycleMs,
                      DWORD reportMs, const std::function<void(int cycle)>& beforeLook = {});

}  // namespace dralcet
