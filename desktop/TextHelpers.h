// Small text and error helpers shared by the document, the views and the dialogs.
#pragma once

#include "common/util/TextUtils.h"

#include <string>
#include <string_view>

namespace kirva::desktop {

class ILauncher;

// An error with a code and a message for the user.
class CError
{
public:
    void Set(int code, const std::string& /*unused1*/, const std::string& /*unused2*/, const std::string& message)
    {
        m_code = code;
        m_message = message;
    }
    std::string GetText() const { return m_message; }
    int Code() const { return m_code; }

private:
    int m_code = 82;
    std::string m_message;
};

bool StartsWith(std::string_view text, std::string_view prefix);
using ::StartsWithNoCase;  // common/util/TextUtils.h
// "http:", "https:", "mailto:", "ftp:", "news:", "telnet:" or "gopher:", any case.
bool IsUrlWithScheme(std::string_view text);
void ReplaceForwardSlashes(std::string& text);  // "/" -> "\"
void ReplaceBackslashes(std::string& text);     // "\" -> "/"
void TrimRightSpaces(std::string& text);

// Kilobytes without decimals unless forced; MB, GB and TB always with two.
std::string FormatByteSize(double bytes, bool forceDecimals = false);
std::string FormatThousands(int value);
std::string FormatThousandsUnsigned(unsigned value);

// Opens a file or URL with the desktop's handler. A file path has its
// backslashes turned into slashes and runs in its own folder (the text up to
// and including its last "/"). True when the handler started.
bool ShellOpenFile(ILauncher& launcher, const std::string& fileOrUrl, const std::string& verb = "open");

}  // namespace kirva::desktop
