// SourceViewHTMLParser: cuts a page's source into what the source view
// colours - comments, script blocks, tags and, inside tags, the attribute
// values that name resources and the javascript: attributes. Five regular
// expressions, never an HTML parser, so broken markup never fails it.
#pragma once

#include "adaptor/AdaptorInterfaces.h"
#include "common/uri/Uri.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kirva::desktop {

enum SourceElementKind : int { kElementComment = 1, kElementScript = 2, kElementLink = 3, kElementTag = 4 };

struct SourceElement
{
    int kind = 0;
    // Character positions, one per line break.
    int start = 0;
    int length = 0;
    std::string text;
    // For a link: its target as the document resolved it (none when it could
    // not), and the engine's record of that target.
    std::unique_ptr<CUri> linkUri;
    std::unique_ptr<tagPageViewInfo> linkInfo;
};

class SourceViewHTMLParser
{
public:
    // `text` has one character per line break; the elements go to `elements`.
    SourceViewHTMLParser(const std::string& text, std::vector<SourceElement>& elements)
        : m_text(text), m_elements(elements)
    {
    }
    // False for an empty text, or when matching gave up (the elements found
    // until then stay); a pathological page is then shown partly coloured.
    bool Parse();

private:
    void ParseTag(std::size_t tag);

    const std::string& m_text;
    std::vector<SourceElement>& m_elements;
    std::vector<std::pair<int, int>> m_excluded;
};

}  // namespace kirva::desktop
