// TCookieSet: one cookie-jar state, at most one cookie per name (names
// compared without case, iterated in ascending order). Cookies are shared
// between sets: a set made from another copies pointers, not cookies.
#pragma once

#include "common/cookie/Cookie.h"
#include "common/crypt/MD5.h"

#include <cstdint>
#include <memory>
#include <vector>

class CXTree;
class CXTreeNode;

class TCookieSet
{
public:
    using Entry = std::shared_ptr<const TCookie>;
    using const_iterator = std::vector<Entry>::const_iterator;

    const_iterator begin() const { return m_cookies.begin(); }
    const_iterator end() const { return m_cookies.end(); }
    std::size_t size() const { return m_cookies.size(); }
    bool empty() const { return m_cookies.empty(); }

    // The position of the inserted cookie, or end() when a cookie of that
    // name and the same or a higher type is kept instead.
    const_iterator insertCookie(const TCookie& cookie);
    const_iterator insertCookie(Entry cookie);
    const_iterator find(const CStdStr& name) const;
    void erase(const CStdStr& name);

    // This set with the newer one applied: a newer cookie replaces the one of
    // its name, and an expired newer cookie removes it.
    std::unique_ptr<TCookieSet> merge(const TCookieSet& newer) const;

    void buildCookieHeader(CStdStr& out, const CStdStr& requestPath, const CStdStr& requestAuthority, bool https) const;
    // Counts of (matching, session), (matching, persistent), (other, session), (other, persistent).
    void countCookies(const CStdStr& requestPath, const CStdStr& requestAuthority, int& matchingSession,
                      int& matchingPersistent, int& otherSession, int& otherPersistent) const;
    CStdStr describe() const;
    MD5Digest digest() const;

    void writeTags(CXTree& tree, std::uint32_t id, CXTreeNode* parent) const;
    // Fills the set from a "cookie_set" element; returns its stored ID.
    std::uint32_t readTags(const CXTreeNode& setElement);

    // Bytes held by the set itself (its cookies are shared and not counted).
    std::size_t ownMemory() const { return sizeof(*this) + m_cookies.capacity() * sizeof(Entry); }

private:
    std::vector<Entry>::iterator lowerBound(const CStdStr& name);
    // Cookies in header order: path descending, then name descending.
    std::vector<const TCookie*> headerOrder() const;

    std::vector<Entry> m_cookies;
};
