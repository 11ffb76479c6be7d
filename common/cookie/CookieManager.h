// TCookieManager: every cookie-jar state of the process, each an immutable
// TCookieSet named by a 32-bit id. Applying a response builds new sets, and a
// new set equal to a registered one (by digest) takes that set's id.
#pragma once

#include "common/cookie/CookieSet.h"
#include "common/runtime/kirvathreads.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

class CUri;
class CXTree;

class TCookieManager
{
public:
    static TCookieManager& getInstance();

    // The registered set; stays valid until clear() (registered sets never change).
    const TCookieSet* findCookieSet(std::uint32_t id);
    // Applies the Set-Cookie lines of a response to the request's jar:
    // (response set, outbound set); (0, requestSetId) without such lines.
    std::pair<std::uint32_t, std::uint32_t> setCookie(const CStdStr& headers, const CUri& requestUri,
                                                      std::uint32_t requestSetId);
    void getCookieHeader(CStdStr& out, std::uint32_t id, const CUri& uri);
    void getCookies(std::uint32_t id, const CUri& uri, int& matchingSession, int& matchingPersistent,
                    int& otherSession, int& otherPersistent);
    CStdStr getCookieSetText(std::uint32_t id);
    void clear();

    // Persistence: every set with its id below the named element (the root
    // when empty), and back; one set handed over as tag text.
    void writeTags(CXTree& tree, const CStdStr& parentName);
    void readTags(CXTree& tree);
    std::uint32_t readCookieSet(const CStdStr& tagText);

    std::size_t setCount();
    // Bytes held by the sets and the cookies they share.
    std::size_t memoryUsage();

private:
    TCookieManager() = default;
    using SetTable = std::map<std::uint32_t, std::unique_ptr<TCookieSet>>;

    // The id of an equal registered set, or a new id for this one.
    std::uint32_t registerSet(std::unique_ptr<TCookieSet> set);
    std::uint32_t newId();
    static void readSets(CXTree& tree, const wchar_t* tableName, SetTable& table,
                         std::map<MD5Digest, std::uint32_t>* digests);

    TCriticalSection m_door{L"TCookieManagerDoor"};
    SetTable m_sets;
    SetTable m_extraSets;
    std::map<MD5Digest, std::uint32_t> m_digests;
    std::uint32_t m_nextId = 1;
};
