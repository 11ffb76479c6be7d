// The dialogclick node of a browse-to or single-click step, and the sleep step.
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/ScriptLogger.h"
#include "platform/core/Format.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cwchar>

namespace dralcet {
namespace {

constexpr DWORD kCatSleep = 0x20000000;  // G-30

constexpr const wchar_t* kMissingButtonText =
    L"DialogClick Section does not contain enough information to continue. Missing Button Attribute";
constexpr const wchar_t* kMissingTitleText =
    L"DialogClick Section does not contain enough information to continue. Missing Window Title Attribute";

// Leading blanks, a sign and digits, as the script's numbers were always read.
long long ReadCount(const std::wstring& text)
{
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    return std::clamp<long long>(value, INT_MIN, INT_MAX);
}

}  // namespace

bool CInterpreter::DoDialogClick(LONG attributes, ExpectedDialog& dialog)
{
    CKirvaRunTime::Trace(0x40000000, L"CInterpreter::DoDialogClick()");
    AttributeMap map;
    if (ReadAttributes(attributes, map)) {
        dialog.buttonId = map[L"buttonid"];
        dialog.windowTitle = map[L"windowtitle"];
    }
    if (!dialog.buttonId.empty() && !dialog.windowTitle.empty())
        return true;
    CKirvaRunTime::Trace(0x40000000, L"CInterpreter::DoDialogClick() - not enough information in script to continue");
    const std::wstring text = dialog.buttonId.empty() ? kMissingButtonText : kMissingTitleText;
    ReportAction(EscapeXmlValue(text), text, false, ElementStamp(), L"n/a");
    m_errorText = text;
    return false;
}

bool CInterpreter::DoSleep(LONG, LONG attributes)
{
    AttributeMap map;
    ReadAttributes(attributes, map);
    const long long asked = map[L"seconds"].empty() ? 0 : ReadCount(map[L"seconds"]);
    // A negative count would be a pause of weeks: it fails as 0 does.
    const int seconds = asked > 0 ? static_cast<int>(asked) : 0;
    SendFeedback(kirva::fmt::Wide(L"Sleeping for %d seconds.", static_cast<int>(asked)));
    bool slept = false;
    if (seconds > 0) {
        CKirvaRunTime::Trace(kCatSleep, L"CInterpreter::DoSleep() sleeping for %d seconds", seconds);
        // In slices, so that a stop or a browser crash ends the pause: a
        // long sleep would otherwise outlast Stop's time and the server be
        // ended for it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long long>(seconds) *
                                                                                        Waits().secondMs);
        slept = true;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (StopRequestedWithin(static_cast<DWORD>(std::min<long long>(left.count(), Waits().sleepSliceMs))) ||
                crashed()) {
                CKirvaRunTime::Trace(kCatSleep, L"CInterpreter::DoSleep() - the pause ends early");
                slept = false;
                break;
            }
        }
        CKirvaRunTime::Trace(kCatSleep, L"CInterpreter::DoSleep() sleep over. Back to work.");
    }
    if (m_logger)
        m_logger->WriteActionTag(kirva::fmt::Wide(L"Slept for %d seconds", static_cast<int>(asked)), slept,
                                 ElementStamp(), L"n/a");
    return slept;
}

}  // namespace dralcet
