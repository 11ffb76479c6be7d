// URI objects: the text of a link as met, its absolute form, its parts, its
// normalised key (the name of the resource in the store and in every query),
// a validity state and the cookie-set ids of the request that fetched it.
// One subclass per scheme family adapts parsing and composition; objects come
// from createURIObject and belong to the caller.
#pragma once

#include "platform/com/Wire.h"
#include "platform/core/StdStr.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

class TCookieSet;

// The parameters of one ';' group: ordered by name (UTF-16 code-unit order),
// equal names in the order they were met. A value is empty (no '='), "=" ('='
// followed by nothing) or the text after the first '='.
class UriParamGroup
{
public:
    using Param = std::pair<CStdStr, CStdStr>;
    void insert(CStdStr name, CStdStr value);
    const std::vector<Param>& params() const { return m_params; }
    bool empty() const { return m_params.empty(); }

private:
    std::vector<Param> m_params;
};

// One path segment: its text without parameters and its ';' groups (none when
// the segment holds no ';'), groups in the order they stand in the path.
struct UriSegment
{
    CStdStr m_strText;
    std::unique_ptr<std::vector<UriParamGroup>> m_pParamGroups;
};

class CUri
{
public:
    enum UriKind : std::int32_t {
        knone = 0,
        kunknown = 1,
        khttp = 2,
        kmailto = 3,
        kfile = 4,
        kftp = 5,
        kgopher = 6,
        knews = 7,
        ktelnet = 8,
    };
    // Composition flags (compose, getPath).
    static constexpr unsigned kLowerPath = 0x01;
    static constexpr unsigned kNoQuery = 0x02;
    static constexpr unsigned kNoPathParams = 0x04;
    static constexpr unsigned kNoScheme = 0x08;
    static constexpr unsigned kNoAuthority = 0x10;
    static constexpr unsigned kWithFragment = 0x20;
    static constexpr unsigned kFragmentCase = 0x40;
    // Piece flags (getPath, CHttpUri::composeQuery).
    static constexpr unsigned kDecodePieces = 0x01;
    static constexpr unsigned kEncodePieces = 0x02;
    // States.
    static constexpr std::int32_t kInvalid = 0;
    static constexpr std::int32_t kValid = 1;
    static constexpr std::int32_t kValidWithAbsolute = 2;
    // Scope flags (isInScope).
    static constexpr unsigned kSameKind = 0x01;
    static constexpr unsigned kSameAuthority = 0x02;
    static constexpr unsigned kSamePath = 0x04;
    static constexpr unsigned kInFolder = 0x08;
    static constexpr unsigned kSameDomain = 0x40;

    CUri();
    CUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive, std::uint32_t requestSetId,
         UriKind kind);
    virtual ~CUri();
    CUri(const CUri&) = delete;
    CUri& operator=(const CUri&) = delete;

    virtual std::unique_ptr<CUri> clone() const;
    virtual bool equalsText(std::wstring_view text, unsigned flags) const;
    virtual bool equals(const CUri& other, unsigned flags) const;
    virtual void applyUserAgent(int agent);
    virtual bool isInScope(const CUri& other, unsigned flags, std::wstring_view altSite) const;
    virtual void setCaseInsensitive();
    virtual void setCaseSensitive();
    virtual void useOriginalAsAbsolute();
    virtual std::size_t getMemoryUsage() const;
    virtual bool isValidObject() const;
    virtual CStdStr compose(unsigned flags) const;
    virtual CStdStr getPath(unsigned flags, unsigned pieceFlags) const;

    // The same resource under another site root (mode 2: the path after the
    // host is put under toSiteRoot; other modes: file paths below fromSiteRoot).
    std::unique_ptr<CUri> rebase(int mode, const CUri& fromSiteRoot, const CUri& toSiteRoot) const;

    const CStdStr& original() const { return m_strOriginal; }
    const CStdStr& absolute() const { return m_strAbsolute; }
    const CStdStr& key() const { return m_strKey; }
    CStdStr getErrorText() const;
    bool hasSessionId() const { return m_bHasSessionId != 0; }
    bool isCaseInsensitive() const { return m_bCaseInsensitive != 0; }
    const CStdStr& scheme() const { return m_strScheme; }
    UriKind kind() const { return static_cast<UriKind>(m_nKind); }
    std::int32_t state() const { return m_nState; }
    bool isValid() const { return m_nState != kInvalid; }
    const CStdStr& authority() const { return m_strAuthority; }
    const CStdStr& userInfo() const { return m_strUserInfo; }
    const CStdStr& host() const { return m_strHost; }
    const CStdStr& port() const { return m_strPort; }
    // The path's segments: their number and the text of one (without parameters).
    std::size_t segmentCount() const;
    std::wstring_view segmentText(std::size_t index) const;
    const CStdStr& path() const { return m_strPath; }
    const CStdStr& fileName() const { return m_strFileName; }
    const CStdStr& query() const { return m_strQuery; }
    const CStdStr& fragment() const { return m_strFragment; }
    std::uint32_t requestSetId() const { return m_nRequestSetId; }
    std::uint32_t responseSetId() const { return m_nResponseSetId; }
    std::uint32_t outboundSetId() const { return m_nOutboundSetId; }
    bool isHttps() const;
    // The set the links found on this resource inherit: outbound, else request.
    std::uint32_t getCookieSetId() const { return m_nOutboundSetId != 0 ? m_nOutboundSetId : m_nRequestSetId; }

protected:
    virtual void parseAuthority();
    virtual void parseParams(std::wstring_view text, UriParamGroup& group);
    virtual void parsePath();
    virtual void parse(std::wstring_view text);

    // State 0 with one of the error texts 501-507.
    void setInvalid(unsigned errorId);
    void cutAbsoluteAtFragment();
    void recomputeKey();
    // Parts every class composes alike: scheme, fragment.
    void composeScheme(CStdStr& out, unsigned flags) const;
    void composeFragment(CStdStr& out, unsigned flags) const;
    void copyFieldsTo(CUri& copy) const;
    void appendPath(CStdStr& out, unsigned flags, unsigned pieceFlags) const;
    // Keeps the plain path's segments apart, before the path itself changes.
    void keepSegmentsApart();

    CStdStr m_strOriginal;
    CStdStr m_strAbsolute;
    CStdStr m_strKey;
    std::uint16_t m_nErrorId = 0;  // 0 while valid, else the string resource of the error text
    std::uint8_t m_bHasSessionId = 0;
    std::uint8_t m_bCaseInsensitive = 0;
    // The path holds no parameters and starts with '/': its segments are its
    // pieces between the '/', read from m_strPath instead of kept apart.
    std::uint8_t m_bPlainPath = 0;
    CStdStr m_strScheme;
    std::int32_t m_nKind = knone;
    std::int32_t m_nState = kInvalid;
    CStdStr m_strAuthority;
    CStdStr m_strUserInfo;
    CStdStr m_strHost;
    CStdStr m_strPort;
    std::vector<UriSegment> m_segments;  // in path order; empty for a plain path
    CStdStr m_strPath;
    CStdStr m_strFileName;
    CStdStr m_strQuery;
    CStdStr m_strFragment;
    std::uint32_t m_nRequestSetId = 0;
    std::uint32_t m_nResponseSetId = 0;
    std::uint32_t m_nOutboundSetId = 0;

    friend std::unique_ptr<CUri> createEmptyUriOfKind(std::int32_t kind);
};

class CHttpUri : public CUri
{
public:
    CHttpUri();
    CHttpUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive, std::uint32_t requestSetId);
    ~CHttpUri() override;

    std::unique_ptr<CUri> clone() const override;
    void applyUserAgent(int agent) override;
    CStdStr compose(unsigned flags) const override;

    void splitQuery();
    CStdStr composeQuery(unsigned pieceFlags) const;
    void freeQueryGroups();
    const std::vector<UriParamGroup>& queryGroups() const { return m_queryGroups; }

    void setCookieContext(std::uint32_t requestSetId, std::uint32_t responseSetId, std::uint32_t outboundSetId);
    // Applies a response's Set-Cookie lines to the request set and keeps the
    // (response, outbound) pair of sets.
    void setCookie(const CStdStr& headerText);
    // The Cookie header for this URI from its request set (empty: none).
    void getCookieHeader(CStdStr& out) const;
    // The cookies this URI's response set (null when it set none).
    const TCookieSet* getCookieSet() const;
    // Cookies of the request set that apply to this URI: session, persistent.
    void getCookies(int& sessionCookies, int& persistentCookies) const;

    // Whether the web I/O handles session cookies; set by the engine at scan start.
    static void enableSessionHandling(bool on);
    static bool sessionHandlingEnabled();

private:
    void deriveFileName();
    void appendQuery(CStdStr& out, unsigned pieceFlags) const;
    std::vector<UriParamGroup> m_queryGroups;  // in query order
};

class CMailtoUri : public CUri
{
public:
    CMailtoUri() = default;
    CMailtoUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive);
};

class CFileUri : public CUri
{
public:
    CFileUri() = default;
    CFileUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive);

    void applyUserAgent(int agent) override;
    bool isInScope(const CUri& other, unsigned flags, std::wstring_view altSite) const override;
    CStdStr compose(unsigned flags) const override;

private:
    void splitLocation(std::wstring& location);
};

class CFtpUri : public CUri
{
public:
    CFtpUri() = default;
    CFtpUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive)
        : CUri(text, absolute, caseInsensitive, 0, kftp)
    {
    }
};

class CTelnetUri : public CUri
{
public:
    CTelnetUri() = default;
    CTelnetUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive)
        : CUri(text, absolute, caseInsensitive, 0, ktelnet)
    {
    }
};

class CGopherUri : public CUri
{
public:
    CGopherUri() = default;
    CGopherUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive)
        : CUri(text, absolute, caseInsensitive, 0, kgopher)
    {
    }
};

class CNewsUri : public CUri
{
public:
    CNewsUri() = default;
    CNewsUri(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive)
        : CUri(text, absolute, caseInsensitive, 0, knews)
    {
    }
};

// A new URI of the class the scheme selects; null only when its construction
// threw. absolute (empty: none) is the resolved form; clean runs cleanUri on
// both texts first; requestSetId reaches http URIs only.
std::unique_ptr<CUri> createURIObject(std::wstring_view text, std::wstring_view absolute, bool caseInsensitive,
                                      bool clean, std::uint32_t requestSetId);
// text resolved against base (and the site root); an empty base means none.
std::unique_ptr<CUri> createURIObjectFromBase(std::wstring_view text, std::wstring_view base, bool caseInsensitive,
                                              bool clean, std::uint32_t requestSetId, std::wstring_view siteRoot);

// The three strings that identify a link at the engine's interfaces.
struct tagUriInfo
{
    CStdStr m_URLOriginal;
    CStdStr m_URLFullOriginal;
    CStdStr m_Fragment;
    KIRVA_RECORD(m_URLOriginal, m_URLFullOriginal, m_Fragment)
};
tagUriInfo MakeUriInfo(const CUri& uri);
