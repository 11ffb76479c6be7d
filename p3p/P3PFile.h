// What policy files and policy reference files share: the message lists and
// their text form, the status code, the recognised namespaces, the fetch of a
// file and the queries on its parsed document.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"
#include "platform/xml/XmlXPath.h"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class CUri;

namespace P3P {

// Unique texts in ascending order; adding one already present changes nothing.
using MessageList = std::set<CStdStr>;

// The namespace put in when a file has none.
inline const wchar_t kCurrentNamespace[] = L"http://www.w3.org/2002/01/P3Pv1";

enum class NamespaceClass { Obsolete, Old, Candidate, Current, Other };
NamespaceClass ClassifyNamespace(const std::wstring& uri);

// 4 when not loaded, else +1 with warnings and +2 with errors.
int StatusCode(bool loaded, const MessageList& errors, const MessageList& warnings);
// Empty for an empty list, else <errors count="n"><error>...</error>...</errors>
// (or the warnings form), each entry entity-encoded.
CStdStr ListText(const MessageList& list, bool errors);

// The message of a string id formatted with its arguments.
void RegisterTexts();
template <typename... A>
CStdStr Message(unsigned id, const A&... args)
{
    RegisterTexts();
    CStdStr text;
    text.FormatResource(id, args...);
    return text;
}

// Fetches a file (3 attempts, 10 redirects, GET); false when the fetch failed.
// The digest text of the bytes goes to md5 on success.
bool FetchFile(const CUri& uri, std::string& bytes, CStdStr& md5);
// Whether a GET of the address reaches a 2xx answer within 3 attempts per hop
// and 10 redirects.
bool IsReachable(const CUri& uri);

// The text of a URI object as the checks use and report it.
CStdStr UriText(const CUri& uri);
// relative resolved against base without a site root; empty when the
// resolver reports failure.
CStdStr Resolve(const CStdStr& base, const CStdStr& relative);

// A query on a loaded document failed (an invalid expression or no document).
struct QueryFailed : std::runtime_error
{
    QueryFailed() : std::runtime_error("XPath query failed") {}
};

// The queries of one document with the prefix "a" bound to its namespace.
class Queries
{
public:
    Queries(const kirva::xml::XmlDocument& document, const std::wstring& ns) : m_xpath(document)
    {
        m_xpath.bindPrefix(L"a", ns);
    }
    std::vector<kirva::xml::XPathNode> select(const wchar_t* expression) const;
    bool any(const wchar_t* expression) const { return !select(expression).empty(); }

private:
    kirva::xml::XmlXPath m_xpath;
};

// The expiry checks shared by both files: the date test (175, 176) for each
// selected date attribute and, with maxAgeQuery, the max-age test (177).
void CheckExpiry(const Queries& queries, const wchar_t* dateQuery, const wchar_t* maxAgeQuery, MessageList& errors);

// Parses fetched bytes; refuses documents whose DTD declares entities.
bool ParseFile(kirva::xml::XmlDocument& document, const std::string& bytes, std::wstring& reason);

}  // namespace P3P
