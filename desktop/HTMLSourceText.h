// What the source view's edit control does with its text, without a window:
// line breaks in and out, the size limit, saving, the colours of the parsed
// elements, the markup of a file dropped from the site tree and the names of
// its context menu.
#pragma once

#include "desktop/SourceViewHTMLParser.h"

#include <string>

namespace kirva::desktop {

// The most the control loads (characters).
inline constexpr std::size_t kSourceTextLimit = 524288;
inline constexpr const char* kSourceTooLargeText =
    "The file is too large to be fully loaded into Source View.  Only the first %s will be displayed.";
// The message of a load cut at the limit ("" when the text fits).
std::string SourceTooLargeMessage(std::size_t characters);

// One character per line break: CR LF and a bare CR become LF.
std::string CollapseLineBreaks(const std::string& text);

// Writes the text with LF line ends (a "file://" prefix is not part of the
// path). False, with the reason in `error`, when the file could not be written.
bool SaveSourceFile(const std::string& path, const std::string& text, std::string& error);

struct ElementColour
{
    int red = 0, green = 0, blue = 0;
    // -1 left as it is, 0 off, 1 on.
    int underline = -1;
    bool operator==(const ElementColour&) const = default;
};
// The colour of an element from its kind and, for a link, the engine's
// status of its target (`resolved`: the document could make a URI of it).
ElementColour ColourOf(int kind, int status, bool resolved);
ElementColour ColourOf(const SourceElement& element);

// The markup of a dropped file of the engine's file type, formatted with the
// relative reference from the page ("" for the types that get none).
std::string DropMarkup(int fileType, const std::string& reference);
// Where the markup goes in `text` for a drop at `at` (line breaks one character).
std::size_t DropPosition(const std::string& text, std::size_t at, int fileType);

// A link target's page name as the context menu shows it.
std::string MenuTargetName(const std::string& name);

}  // namespace kirva::desktop
