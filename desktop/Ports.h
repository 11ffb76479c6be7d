// The program's ways out to the user and the desktop. The windows implement
// them with Qt; tests put recording fakes in their place, so the program's
// logic runs without a display.
#pragma once

#include "platform/core/WinTypes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop {

// Message box buttons and answers (the Windows values the program uses).
// The message parameter that travels with a posted message.
using LPARAM = long;

constexpr UINT kMbOk = 0x0;
constexpr UINT kMbYesNoCancel = 0x3;
constexpr UINT kMbYesNo = 0x4;
constexpr UINT kMbIconStop = 0x10;
constexpr UINT kMbIconExclamation = 0x30;
constexpr UINT kMbIconInformation = 0x40;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

class IMessageBox
{
public:
    virtual ~IMessageBox() = default;
    virtual int Show(const std::string& text, UINT flags) = 0;
    // A question with buttons of its own (the last one cancels): the index of
    // the one chosen. Without such buttons, up to three are Yes, No, Cancel.
    virtual int Choose(const std::string& text, const std::vector<std::string>& buttons, UINT flags)
    {
        const int answer = Show(text, kMbYesNoCancel | flags);
        const int last = buttons.empty() ? 0 : static_cast<int>(buttons.size()) - 1;
        return answer == kIdYes ? 0 : answer == kIdNo ? std::min(1, last) : last;
    }
};

class IFileDialog
{
public:
    virtual ~IFileDialog() = default;
    // The chosen path, empty when cancelled.
    virtual std::string OpenFile(const std::string& filter) = 0;
    // The name to save under (the overwrite question included), empty when cancelled.
    virtual std::string SaveFile(const std::string& defaultExtension, const std::string& initialName,
                                 const std::string& filter) = 0;
};

// Starts programs with an argument vector, never through a shell.
class ILauncher
{
public:
    virtual ~ILauncher() = default;
    // Opens a file or URL with the desktop's handler for `verb`, in `folder`
    // when not empty.
    virtual bool Open(const std::string& target, const std::string& verb, const std::string& folder) = 0;
};

// Ends the program with an exit code (the real one leaves the event loop).
class IProgramExit
{
public:
    virtual ~IProgramExit() = default;
    virtual void Exit(int code) = 0;
};

// Posts a message to the main window's thread. The message owns its text
// (null when the sender had none) until the handler has run.
class IMessagePoster
{
public:
    virtual ~IMessagePoster() = default;
    virtual bool Post(UINT message, std::unique_ptr<std::wstring> text, LPARAM lParam) = 0;
};

// The real launcher: xdg-open with an argument vector.
class XdgLauncher final : public ILauncher
{
public:
    bool Open(const std::string& target, const std::string& verb, const std::string& folder) override;
};

}  // namespace kirva::desktop
