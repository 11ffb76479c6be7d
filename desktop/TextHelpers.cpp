#include "desktop/TextHelpers.h"

#include "desktop/Ports.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kirva::desktop {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool IsUrlWithScheme(std::string_view text)
{
    for (const char* scheme : {"http:", "https:", "mailto:", "ftp:", "news:", "telnet:", "gopher:"})
        if (StartsWithNoCase(text, scheme))
            return true;
    return false;
}

void ReplaceForwardSlashes(std::string& text)
{
    for (char& c : text)
        if (c == '/')
            c = '\\';
}

void ReplaceBackslashes(std::string& text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
}

void TrimRightSpaces(std::string& text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
}

std::string FormatByteSize(double bytes, bool forceDecimals)
{
    double x = bytes / 1024;
    char unit = 'K';
    if (x >= 1073741824.0) {
        x /= 1073741824.0;
        unit = 'T';
    } else if (x >= 1048576.0) {
        x /= 1048576.0;
        unit = 'G';
    } else if (x >= 1024.0) {
        x /= 1024.0;
        unit = 'M';
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, unit == 'K' && !forceDecimals ? "%-15.0f" : "%-15.2f", x);
    std::string text = buffer;
    TrimRightSpaces(text);
    return text + " " + unit + "B";
}

namespace {
std::string GroupThousands(const std::string& digits)
{
    const std::size_t start = !digits.empty() && digits[0] == '-' ? 1 : 0;
    std::string grouped = digits.substr(0, start);
    for (std::size_t i = start; i < digits.size(); ++i) {
        if (i > start && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}
}  // namespace

std::string FormatThousands(int value)
{
    return GroupThousands(std::to_string(value));
}

std::string FormatThousandsUnsigned(unsigned value)
{
    return GroupThousands(std::to_string(value));
}

bool ShellOpenFile(ILauncher& launcher, const std::string& fileOrUrl, const std::string& verb)
{
    std::string target = fileOrUrl;
    std::string folder;
    if (!IsUrlWithScheme(target)) {
        ReplaceBackslashes(target);
        const auto slash = target.rfind('/');
        if (slash != std::string::npos)
            folder = target.substr(0, slash + 1);
    }
    return launcher.Open(target, verb, folder);
}

}  // namespace kirva::desktop
