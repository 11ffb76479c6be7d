// What a recording shares with its capture classes for the process's life:
// set once when the recording starts, then read and changed on the
// recorder's user-interface thread only.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "platform/core/WinTypes.h"

#include <functional>
#include <string>

namespace dralcet::recorder {

inline constexpr const wchar_t* kCorviskAccount = L"KIRVACORVISKSCRIPT";

struct RecordingFlags
{
    bool confirmContents = false;
    bool corvisk = false;
    // The recorder window's queue (the owner of the recorder's message boxes).
    DWORD recorderWindow = 0;
    std::wstring sessionVariables;
    // Top-level navigations not yet completed (traced only).
    int navigationsOutstanding = 0;
    // A Corvisk recording hears navigations with their post data from the
    // browser's network events, where the browser gives them.
    bool navigationsFromNetwork = false;
    // Called for each top-level browser window a window object takes on
    // (the session puts its capture script into the window's pages).
    std::function<void(const browser::WindowPtr& top)> newTopWindow;
    // Called when a navigation of a window starts, before its window object
    // hears of it (the session has the forms compared); true cancels it.
    std::function<bool(const browser::WindowPtr& window)> beforeNavigate;
};

RecordingFlags& Flags();

// Message boxes of the recorder's classes: behind a port so that tests
// answer them. Without one a box is only traced.
using MessageBoxPort = std::function<int(const std::wstring& text, const std::wstring& caption)>;
void SetMessageBoxPort(MessageBoxPort port);
int RecorderMessageBox(const std::wstring& text, const std::wstring& caption);

}  // namespace dralcet::recorder
