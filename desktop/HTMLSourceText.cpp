#include "desktop/HTMLSourceText.h"

#include "desktop/TextHelpers.h"
#include "platform/core/Format.h"

#include <fstream>

namespace kirva::desktop {

namespace {

constexpr int kTypeStyleSheet = 31;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::string SourceTooLargeMessage(std::size_t characters)
{
    if (characters < kSourceTextLimit)
        return {};
    return kirva::fmt::Narrow(kSourceTooLargeText, FormatByteSize(static_cast<double>(kSourceTextLimit)));
}

std::string CollapseLineBreaks(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            result.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

bool SaveSourceFile(const std::string& path, const std::string& text, std::string& error)
{
    std::string file = path;
    if (file.rfind("file://", 0) == 0)
        file.erase(0, 7);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "Failed to open file for writing: " + file;
        return false;
    }
    const std::string lines = CollapseLineBreaks(text);
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
    out.close();
    if (!out) {
        error = "Failed to write to file: " + file;
        return false;
    }
    return true;
}

ElementColour ColourOf(int kind, int status, bool resolved)
{
    switch (kind) {
    case kElementComment: return {128, 128, 128, -1};
    case kElementScript: return {128, 0, 128, -1};
    case kElementTag: return {0, 0, 128, -1};
    case kElementLink:
        if (status == 0)
            return {255, 0, 0, 1};
        if (status == 2 || status == 3 || !resolved)
            return {160, 160, 0, 0};
        return {0, 128, 0, 0};
    default: return {0, 128, 0, -1};
    }
}

ElementColour ColourOf(const SourceElement& element)
{
    // A link the engine told nothing of is unresolved: olive.
    if (element.kind == kElementLink && (!element.linkInfo || !element.linkUri))
        return ColourOf(kElementLink, -1, false);
    return ColourOf(element.kind, element.linkInfo ? element.linkInfo->m_status : -1, element.linkUri != nullptr);
}

std::string DropMarkup(int fileType, const std::string& reference)
{
    using kirva::fmt::Narrow;
    switch (fileType) {
    case 3:
    case 4:
    case 5:
    case 30: return Narrow("<IMG src = \"%s\" alt = \"%s\">\n", reference, reference);
    case 14: {
        const auto dot = reference.rfind('.');
        const auto slash = reference.rfind('/', dot == std::string::npos ? std::string::npos : dot);
        if (slash != std::string::npos)
            return Narrow("\r\n<APPLET codebase = \"%s\" code = \"%s\">\r\n</APPLET>\r\n\n",
                          reference.substr(0, slash + 1), reference.substr(slash + 1));
        return Narrow("\r\n<APPLET code = \"%s\">\r\n</APPLET>\r\n\n", reference);
    }
    case 15:
        return Narrow("\r\n<OBJECT id = \"ID#\" classid = \"CLSID:XXXXXX\" codebase = \"%s\" "
                      "type = \"application/x-oleobject\">\r\n</OBJECT>\r\n\n",
                      reference);
    case 29: return Narrow("\r\n<SCRIPT src = \"%s\" language=\"JavaScript\">\r\n</SCRIPT>\r\n\n", reference);
    case kTypeStyleSheet: return Narrow("\r\n<LINK href=\"%s\" rel=\"stylesheet\" type=\"text/css\">\n", reference);
    case 7:
    case 9:
    case 16:
    case 17:
    case 18:
    case 20:
    case 21:
    case 22:
    case 23:
    case 26:
    case 28: return {};
    default: return Narrow("\r\n<A href = \"%s\"> *** DESCRIPTION GOES HERE *** </A>\n\n", reference);
    }
}

std::size_t DropPosition(const std::string& text, std::size_t at, int fileType)
{
    at = std::min(at, text.size());
    if (fileType == kTypeStyleSheet) {
        const std::string lower = Lower(text);
        auto head = lower.find("<head>", at);
        if (head == std::string::npos)
            head = lower.find("<head>");
        return head == std::string::npos ? at : head + 6;
    }
    if (at == 0)
        return at;
    // Kept out of a comment: moved to the next one's start.
    const auto open = text.find("<!--", at);
    if (open == std::string::npos)
        return at;
    const auto close = text.find("-->", at);
    return close == std::string::npos || close < open ? open : at;
}

std::string MenuTargetName(const std::string& name)
{
    if (name.empty())
        return "Filename";
    return name.size() > 30 ? name.substr(0, 27) + "..." : name;
}

}  // namespace kirva::desktop
