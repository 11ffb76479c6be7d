#include "parser/script/BufferText.h"

namespace parser {

std::wstring_view BufferText(IAggregateData::CaddyBuffer& buffer)
{
    std::wstring_view text = buffer.text();
    if (!text.empty() && text.front() == L'\xFEFF')
        text.remove_prefix(1);
    return text;
}

}  // namespace parser
