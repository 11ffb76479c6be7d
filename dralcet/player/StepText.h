// The texts of a step report: a program template filled with outside values,
// both as result-log markup and as the plain text of the feedback; the
// response time of an action entry; and the numbers of package texts as the
// recorder wrote them.
#pragma once

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>

namespace dralcet {

struct StepText
{
    std::wstring markup;
    std::wstring plain;
};

// Each "%s" of the template takes the next value. In the markup a backslash
// of the template keeps the next character as log markup and the values are
// escaped; the plain text drops the backslashes.
StepText FillStepText(std::wstring_view pattern, std::initializer_list<std::wstring> values);

// Milliseconds since `start` as "%6.0d" writes them (0 gives six blanks).
std::wstring ElapsedText(std::chrono::steady_clock::time_point start);

// A decimal number as _wtoi reads it: leading blanks, a sign, the digits that
// follow; 0 without any.
int PackageNumber(const std::wstring& text);

}  // namespace dralcet
