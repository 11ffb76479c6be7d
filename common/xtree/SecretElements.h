// Elements whose text is a secret (passwords of the scan settings): their
// text never reaches a log record, whatever the category.
#pragma once

#include "platform/core/StdStr.h"

#include <string_view>

namespace kirva::xtree {

// What a log record shows in place of a secret text.
inline constexpr const wchar_t* kHiddenText = L"********";

// Makes every element of that name (compared without case) a secret.
void MarkSecretElement(std::wstring_view name);
// A marked name, or one that ends in "password" (without case).
bool IsSecretElement(std::wstring_view name);
// The element's text as a log record may show it.
CStdStr LoggedText(std::wstring_view name, const CStdStr& text);
// A document's text (the tag-text form) as a log record may show it: the
// text after the start tag of every secret element is hidden, up to the next '<'.
CStdStr LoggedDocument(std::wstring_view text);

}  // namespace kirva::xtree
