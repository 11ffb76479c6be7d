// The value of a named attribute in the text of a tag, read as the META and
// PARAM scans have always read it: as the expression
// "word\s*=\s*(?:"([^"<>]*)"|([^\s<>]+))" without case finds it.
#pragma once

#include <optional>
#include <string_view>

namespace msHtm {

// The first place where the word (its ASCII letters in either case), white
// space, '=' and white space are followed by a value: a quoted value when
// its closing quote comes before any '<' or '>' (an empty one included),
// else the characters up to white space, '<' or '>'. None when no place
// holds a value. lowerWord is in lower case.
std::optional<std::wstring_view> TagAttribute(std::wstring_view tag, std::wstring_view lowerWord);

}  // namespace msHtm
