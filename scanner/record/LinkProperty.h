// LinkProperty: one link as found in a page or queued for fetching. A record
// is made from the link that led to its resource, and every outbound link of
// a page becomes one.
#pragma once

#include "common/uri/Uri.h"
#include "platform/core/WinTypes.h"

#include <memory>

class CDynBinBuffer;

class LinkProperty
{
public:
    LinkProperty() = default;
    // Copies an own clone of the URI object; the referrer is shared.
    LinkProperty(const LinkProperty& other);
    LinkProperty& operator=(const LinkProperty& other);
    LinkProperty(LinkProperty&&) noexcept = default;
    LinkProperty& operator=(LinkProperty&&) noexcept = default;
    ~LinkProperty() = default;

    // The "lp1" record of the link pipe: appended to the buffer, and read back
    // from the buffer's start (a record of another tag leaves the link as it is).
    void writeBinary(CDynBinBuffer& buffer) const;
    void readBinary(CDynBinBuffer& buffer);
    // What the master needs of a stored link to settle it when its target is
    // known, read from the "lp1" record without building its URI objects.
    struct Summary
    {
        CStdStr key;  // m_strOutUri
        LONG parentId = 0;
        bool hasFragment = false;  // a '#' in the link's URI texts
    };
    // False when the buffer holds no whole "lp1" record.
    static bool ReadSummary(const CDynBinBuffer& buffer, Summary& summary);
    // The link's fields as text for trace records.
    CStdStr toString() const;
    // The key the link's target is known by (m_strOutUri once set), held by
    // the link: a page's links are many.
    const CStdStr& key() const;

    LONG m_nOutboundType = 2;  // CDataCaddy::OutboundType, or 5 and 6 beyond the level limit
    LONG m_nRequestType = 0;   // CDataCaddy::RequestType; 0 while undecided
    LONG m_nKind = 0;          // ResourceKind expected for the target
    std::unique_ptr<CUri> m_pUri;
    // The target's normalised key: it stands for the target until its id is known.
    CStdStr m_strOutUri;
    LONG m_nResourceId = 0;
    // The page the link was found on; never changed once set, so the links
    // of one page share it.
    std::shared_ptr<const CUri> m_pReferrer;
    LONG m_nParentId = 0;
    LONG m_nRedirectionCount = 0;
    LONG m_nLevelFound = 0;
    LONG m_nImgWidth = 0;
    LONG m_nImgHeight = 0;
    CStdStr m_strTag;     // the element that carried the link
    CStdStr m_strPlugin;  // the parser that found it
    bool m_bOrphan = false;  // reached only as a file, not by a link
};
