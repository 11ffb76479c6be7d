// The label of a failed test on the report pages, taken from the standard
// phrasings the rule centre writes into test descriptions.
#pragma once

#include "platform/core/StdStr.h"

// False when the description is not one of the standard phrasings.
bool SentrelTestShortDescription(const CStdStr& description, CStdStr& label, CStdStr& quotedText);
