// The hyperlinks of a Word 97-2003 document, read from the file itself: the
// text of the document through its piece table, and the HYPERLINK fields in
// that text. Nothing of the document is ever run.
#pragma once

#include "plugins/word/CompoundFile.h"

#include <optional>
#include <stdexcept>
#include <vector>

namespace wordlinks {

// A document that cannot be read; what() says why.
class CWordFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct CHyperlink
{
    // Empty when the field's address cannot be read; `problem` says why.
    std::optional<CStdStr> address;
    CStdStr problem;
};

// The document's text in character positions (every story, in stream order).
CStdStr ReadDocumentText(const CCompoundFile& file);

// The hyperlink fields of the text in the order in which they begin.
std::vector<CHyperlink> FindHyperlinks(const CStdStr& text);

// The address of a field instruction, or nothing when it is no HYPERLINK
// field: its first argument without quotes, empty when it has only switches.
std::optional<CStdStr> HyperlinkAddress(const CStdStr& instruction);

// Opens the document and lists its hyperlinks; throws CWordFormatError.
std::vector<CHyperlink> ReadHyperlinks(const CStdStr& path);

}  // namespace wordlinks
