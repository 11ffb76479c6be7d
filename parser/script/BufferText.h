// The text the script and rule parsers read from a content buffer.
#pragma once

#include "scanner/AggregateData.h"

#include <optional>
#include <string>
#include <string_view>

namespace parser {

// The buffer's UTF-16 form up to its first zero unit, as characters; none
// when the buffer has no such form. A record's buffer decodes it once for
// all the parsers that read it, and the view is of that text (valid while
// the buffer keeps its content); another buffer's is decoded into storage.
std::optional<std::wstring_view> TextForm(IAggregateData::CaddyBuffer& buffer, std::wstring& storage);

// The text form without a leading byte-order mark. Throws what the buffer
// throws when it cannot make the form.
std::wstring BufferText(IAggregateData::CaddyBuffer& buffer);

}  // namespace parser
