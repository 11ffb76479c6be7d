// Splitting a rule statement into operands (test ids or parenthesised
// sub-statements) and operators (runs of "&" and "|"), left to right.
#pragma once

#include "platform/core/StdStr.h"

#include <string_view>
#include <vector>

// Removes one pair of parentheses that encloses the whole text.
void StripOuterParentheses(CStdStr& text);
void TokenizeStatement(const CStdStr& statement, std::vector<std::wstring>& tokens);
// The same without copies: the tokens are views into the statement.
void TokenizeStatement(std::wstring_view statement, std::vector<std::wstring_view>& tokens);
// The statement without white space at both ends.
std::wstring_view TrimStatement(std::wstring_view statement);
