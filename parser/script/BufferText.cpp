#include "parser/script/BufferText.h"

namespace parser {

std::wstring_view BufferText(IAggregateData::CaddyBuffer& buffer)
{
    std::wstring_view text = buffer.text();
    if (!text.empty() && text.front() == L'\xFEFF')
        text.remove_prefix(1);
    return text;
}

bool BufferHasText(IAggregateData::CaddyBuffer& buffer)
{
    // UTF-8 bytes hold no zero: every character counts, but a lone mark.
    if (const std::string_view utf8 = buffer.textUtf8(); !utf8.empty())
        return utf8 != "\xEF\xBB\xBF";
    return !BufferText(buffer).empty();
}

}  // namespace parser
