// What each engine thread is doing: the 47 thread states, the time spent in
// each (per thread), and the states whose text the clients get as an event.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <map>
#include <vector>

struct ThreadStateEntry
{
    LONG code;  // equal to its index
    CStdStr text;
};
constexpr int kThreadStateCount = 47;
const std::vector<ThreadStateEntry>& ThreadStateTable();

// The master controller's side of notified states.
class ThreadStateController
{
public:
    virtual int getState() = 0;
    virtual void fireEvent(int id, const CStdStr& text) = 0;

protected:
    ~ThreadStateController() = default;
};

// The calling thread enters `state` (0..46); with `notify` the registered
// controller fires an event with its engine state as id and the state's text,
// unless that repeats the thread's last such event.
void SetThreadState(int state, bool notify);
// Refreshes the calling thread's alive tick, or moves it on by milliseconds.
void RefreshThreadTick(int milliseconds);
// A later controller replaces an earlier one.
void SetThreadStateController(ThreadStateController* controller);
// Drops the registration if it is still `controller`; waits for calls into it
// that are under way, so a destroyed controller is never called.
void ClearThreadStateController(ThreadStateController* controller);
// The time map as WARNING records of all categories, in slices of 3500
// characters; nothing while the log is not running or its output is off.
void DumpThreadStateTimes();

struct ThreadStateTime
{
    DWORD entries = 0;
    double lastEntry = 0;  // seconds
    double seconds = 0;    // accumulated
};
// Key: the state code in the upper 16 bits, the thread id's low 16 bits below.
using ThreadStateTimeMap = std::map<DWORD, ThreadStateTime>;
ThreadStateTimeMap ThreadStateTimes();
CStdStr FormatThreadStateTimes(const ThreadStateTimeMap& times);

// Seconds with millisecond resolution; tests put in their own clock (null
// restores the steady clock).
using ThreadStateClock = double (*)();
void SetThreadStateClock(ThreadStateClock clock);
