// The entity rules of the tag-tree text form: the four reserved characters
// (& " < >) and their entities, a per-thread conversion direction for the
// writers, and the few other entity conversions of the shared code.
#pragma once

#include "platform/core/StdStr.h"

#include <map>

namespace kirva::xtree {

// Character to entity and entity to character, built from one table:
// "&amp;", "&quot;", "&lt;", "&gt;" (no apostrophe).
const std::map<wchar_t, CStdStr>& ReservedSymbolMap();
const std::map<CStdStr, wchar_t>& EntityMap();

// A writer switches its thread to encoding while it writes; every other
// conversion decodes.
class CEncodingScope
{
public:
    CEncodingScope();
    ~CEncodingScope();
    CEncodingScope(const CEncodingScope&) = delete;
    CEncodingScope& operator=(const CEncodingScope&) = delete;

private:
    bool m_previous;
};

}  // namespace kirva::xtree

// Encodes or decodes in place, in the calling thread's current direction.
void ConvertReservedSymbols(CStdStr& text);
// Every reserved character becomes its entity (an inserted '&' is never encoded again).
void EncodeReservedSymbols(CStdStr& text);
// The four entities become their characters in one pass; others stay.
void DecodeReservedSymbols(CStdStr& text);

// "<E><C>%d</C><D>%s</D></E>", or "<E><C>%d</C><D/></E>" without text.
void FormatEventXml(CStdStr& out, int code, const wchar_t* text);
// The code and the (decoded) text of such a record; false when it is not one.
bool ParseEventXml(const CStdStr& record, int& code, CStdStr& text);

// "&#" decimal digits ";" (at most three digits) to the character; true when
// one was replaced.
bool convertEntityNumbersToChar(CStdStr& text);
// The four entities and the HTML 4 names of U+00C0 to U+00FF to their
// characters; true when one was replaced.
bool convertEntityNamesToChar(CStdStr& text);
