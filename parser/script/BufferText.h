// The text the script and rule parsers read from a content buffer.
#pragma once

#include "scanner/AggregateData.h"

#include <string_view>

namespace parser {

// The text form without a leading byte-order mark, valid as the buffer's
// text() is. Throws what the buffer throws when it cannot make the form.
std::wstring_view BufferText(IAggregateData::CaddyBuffer& buffer);

// Whether BufferText would give any character: found from the bytes when they
// are the text's UTF-8 form, without making the text.
bool BufferHasText(IAggregateData::CaddyBuffer& buffer);

}  // namespace parser
