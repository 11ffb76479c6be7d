// The text the script and rule parsers read from a content buffer.
#pragma once

#include "scanner/AggregateData.h"

#include <optional>
#include <string>

namespace parser {

// The buffer's UTF-16 form up to its first zero unit, as characters; none
// when the buffer has no such form. A record's buffer decodes it once for
// all the parsers that read it.
std::optional<std::wstring> TextForm(IAggregateData::CaddyBuffer& buffer);

// The text form without a leading byte-order mark. Throws what the buffer
// throws when it cannot make the form.
std::wstring BufferText(IAggregateData::CaddyBuffer& buffer);

}  // namespace parser
