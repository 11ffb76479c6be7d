// The text the script and rule parsers read from a content buffer.
#pragma once

#include "scanner/AggregateData.h"

#include <string>

namespace parser {

// The text form without a leading byte-order mark. Throws what the buffer
// throws when it cannot make the form.
std::wstring BufferText(IAggregateData::CaddyBuffer& buffer);

}  // namespace parser
