#include "dralcet/recorder/RecordingFlags.h"

#include "common/runtime/KirvaRunTime.h"

namespace dralcet::recorder {

namespace {
MessageBoxPort g_messageBox;
}

RecordingFlags& Flags()
{
    static RecordingFlags flags;
    return flags;
}

void SetMessageBoxPort(MessageBoxPort port) { g_messageBox = std::move(port); }

int RecorderMessageBox(const std::wstring& text, const std::wstring& caption)
{
    CKirvaRunTime::Trace(4, L"message box %s: %s", caption, text);
    return g_messageBox ? g_messageBox(text, caption) : 1;
}

}  // namespace dralcet::recorder
