// Splitting a rule statement into operands (test ids or parenthesised
// sub-statements) and operators (runs of "&" and "|"), left to right.
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

// Removes one pair of parentheses that encloses the whole text.
void StripOuterParentheses(CStdStr& text);
void TokenizeStatement(const CStdStr& statement, std::vector<std::wstring>& tokens);
