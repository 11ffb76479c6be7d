// Element hashes and the search that finds a recorded element again. A step
// names an element by its tag, its position in `document.all` when it was
// recorded and the hash of its identifying attributes; the search starts at
// the position and widens outwards (p-1, p+1, p-2, p+2, ...) until an element
// of the tag with that hash turns up. The recorder hashes with this class
// too, so recorded and played hashes agree.
//
// The identity text of an element is its identifying attributes for its tag
// (the table in the .cpp), URL-valued ones normalised, then for inputs the
// action of their form, then its inline event handlers, all joined without
// separators and trimmed; an element of another tag, or one without any of
// them, is identified by its whole outer HTML. The hash is the MD5 of the
// identity's UTF-8 bytes, printed "%08x%08x%08x%08x" from the state words.
#pragma once

#include "dralcet/browser/DomDocument.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dralcet::browser {

class CDomSearch
{
public:
    struct Identifying
    {
        const char* name;
        bool url;
    };

    CDomSearch();

    // The package's session-variable rules ("name|delimiter|scope||..."),
    // installed as the process's session-id rules before each URL is read.
    void SetSessionVariables(std::wstring text) { m_sessionVariables = std::move(text); }

    // The hash of an element, its identity text in `identity` (both empty for
    // a null element, and when a URL-valued attribute reads as no URL). The
    // document is the base of relative links and gives the outer HTML when the
    // element came without it. With `formFields` on, an input's value and its
    // form's action are left out.
    std::wstring GenerateUniqueString(DomDocument* document, const DomElement* element, std::wstring& identity,
                                      bool formFields);

    // The element of `tag` whose hash is `hash` nearest to `position` (below
    // before above at equal distance); with `formFields` on the search stops
    // after 21 steps each way. Nothing for no document, an empty hash or
    // position -1; a position beyond the end starts at the middle.
    std::optional<DomElement> DoDOMSearch(DomDocument* document, int position, const std::wstring& tag,
                                          const std::wstring& hash, bool formFields);

    // Writes "dump_all_page<n>.htm" (n counts the process's dumps from 0) into
    // the temporary folder: a table of every element's start tag, as UTF-16
    // units without a byte-order mark. The file's path; empty when it could
    // not be written.
    std::wstring DumpAllElements(DomDocument& document, const std::wstring& pageUrl);

    // The hash text of an identity text; empty for an empty one.
    static std::wstring HashOfIdentity(std::wstring_view identity);
    // The identifying attributes of a tag as the document names it (exact
    // case); null for a tag outside the table.
    const std::vector<Identifying>* AttributesOf(const std::string& tag) const;
    // The inline event handlers that take part in every identity, in order.
    static const std::vector<std::string>& EventAttributes();

private:
    void BuildTable(bool formFields);
    std::vector<std::string> NamesOf(const std::string& tag) const;
    std::wstring Normalise(const std::wstring& text, const std::wstring& documentUrl) const;
    // The identity of an element; false when a URL-valued attribute reads as no URL.
    bool Identity(DomDocument* document, const DomElement& element, const std::wstring& documentUrl,
                  std::wstring& identity);
    std::wstring Hash(DomDocument* document, const DomElement& element, const std::wstring& documentUrl,
                      std::wstring& identity);

    bool m_formFields = false;
    std::wstring m_sessionVariables;
    std::map<std::string, std::vector<Identifying>> m_table;
};

}  // namespace dralcet::browser
