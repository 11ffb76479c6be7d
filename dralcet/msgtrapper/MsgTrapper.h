// The message trapper KIRVAIEMT: a library the recorder loads beside itself
// that blocks the user's clicks in the browser's page views while the
// recorder waits for a page. The recorder writes an 8-byte request and sets
// the event "KIRVAMSGTRAPPER"; an attach is answered with "KIRVABUFFERFREE".
// Both sides live in the recorder's process: the host hands the library its
// events, its page views and the way a view's mode reaches the page.
#pragma once

#include <cstdint>

extern "C" {

struct MsgTrapperRequest
{
    uint32_t mainWindow;  // the browser's main window
    uint8_t command;      // 0 attach, 1 enable (let input through), 2 disable (block input, wait cursor)
    uint8_t unused[3];
};
static_assert(sizeof(MsgTrapperRequest) == 8);

enum MsgTrapperCommand : uint8_t { kTrapperAttach = 0, kTrapperEnable = 1, kTrapperDisable = 2 };

// What the library asks of the program that loaded it.
struct KirvaTrapperHost
{
    // The program's event by name; null when there is none.
    void* (*openEvent)(const char* name);
    void (*setEvent)(void* event);
    // 0 when the event was set, else the time ran out (0xFFFFFFFF: no limit).
    int (*waitEvent)(void* event, uint32_t timeoutMs);
    // Calls `found` for every child window of a main window, at every depth.
    void (*enumChildWindows)(uint32_t mainWindow, void (*found)(uint32_t window, const char* className, void* context),
                             void* context);
    // The trapper procedure of a page view took a mode: the page must follow it.
    void (*viewMode)(uint32_t view, uint8_t mode);
};

// Starts the trapper thread once; the library's request block, or null when
// the host's events cannot be opened.
MsgTrapperRequest* KirvaTrapperStart(const KirvaTrapperHost* host);
// The capture-phase blocker a page view runs, starting in `mode`.
const char* KirvaTrapperPageScript(uint8_t mode);
}

// The page view's class name among a main window's children.
inline constexpr const char* kTrapperViewClass = "Internet Explorer_Server";
inline constexpr const char* kTrapperEventName = "KIRVAMSGTRAPPER";
inline constexpr const char* kTrapperBufferFreeName = "KIRVABUFFERFREE";
