// TCookie: one cookie as a server set it (name, value, attributes, the secure
// and session flags and its type), with matching, expiry and its header and
// description texts.
#pragma once

#include "platform/core/StdStr.h"

#include <cstdint>
#include <map>

class CUri;
class CXTree;
class CXTreeNode;
struct SYSTEMTIME;

class TCookie
{
public:
    // Cookie types: the Set-Cookie form the cookie came in.
    enum : std::int32_t { kNetscape = 0, kRfc2109 = 1, kRfc2965 = 2 };
    // State bits.
    enum : unsigned { kSecure = 0x01, kSession = 0x02 };
    using Attributes = std::map<CStdStr, CStdStr>;

    TCookie() = default;
    // Parses one cookie text of a Set-Cookie line (after the colon); the
    // request URI gives the default domain and path. Throws the run-time
    // exception (after an ERROR) when the text holds no item.
    TCookie(std::int32_t type, const CStdStr& text, const CUri& requestUri);

    void clear();

    const CStdStr& name() const { return m_strName; }
    const CStdStr& value() const { return m_strValue; }
    const Attributes& attributes() const { return m_attributes; }
    std::int32_t type() const { return m_nType; }
    unsigned state() const { return m_nState; }
    bool isSecure() const { return (m_nState & kSecure) != 0; }
    bool isSession() const { return (m_nState & kSession) != 0; }

    // The attribute's value (possibly empty), or null when absent.
    const CStdStr* getAttribute(const wchar_t* name) const;
    // Domain and path: null when absent or empty.
    const CStdStr* domain() const;
    const CStdStr* path() const;
    void setAttribute(const CStdStr& name, const CStdStr& value) { m_attributes[name] = value; }

    // Whether the cookie applies to a request of that path and authority
    // (host with an optional ":port"). Domains match on label boundaries.
    bool matches(const CStdStr& requestPath, const CStdStr& requestAuthority) const;
    bool expired() const;
    // The expiry time (UTC) of a Netscape cookie with a readable date.
    bool expires(SYSTEMTIME& utc) const;

    // The cookie's item of a Cookie header; previousVersion is the version of
    // the item written before it (null or empty before the first).
    CStdStr toHeaderString(const wchar_t* previousVersion) const;
    // The same with the value hidden, for log records.
    CStdStr toLogString() const;
    // One description line ending in a line feed (input of set digests).
    CStdStr describe() const;
    void setType(std::int32_t type);

    void writeTags(CXTree& tree, CXTreeNode* parent) const;
    // Reads a "cookie" element: type, then name, value and state by position,
    // then one attribute per further element.
    void readTags(const CXTreeNode& cookieElement);

    // The highest cookie type accepted and sent (2 until a scan sets 0).
    static void setMaxVersion(std::int32_t version);
    static std::int32_t maxVersion();

    // Assembles a cookie from its parts (stored documents, tests).
    static TCookie make(std::int32_t type, const CStdStr& name, const CStdStr& value, const Attributes& attributes,
                        unsigned state);

private:
    CStdStr m_strName;
    CStdStr m_strValue;
    Attributes m_attributes;
    unsigned m_nState = 0;
    std::int32_t m_nType = kNetscape;
};

// Seconds since 1970 of an HTTP date text, false when it cannot be read.
bool ParseHttpDate(const CStdStr& text, std::int64_t& seconds);
