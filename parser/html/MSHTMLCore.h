// The HTML document host: parses one page with gumbo and walks its elements,
// recording links, anchors and page data in the resource's record. The call
// order of the browser-hosted original is kept (Activate, Run, Passivate,
// ProcessDocument) so that the data parser's caching and restart work the
// same way; a parse is synchronous, so the ready state is complete as soon as
// the parse returned.
#pragma once

#include "parser/html/HtmlElement.h"
#include "scanner/ParserPlugin.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace msHtm {

inline constexpr const wchar_t* kParserName = L"HTML Parser";
// The wait for one page, in milliseconds.
inline constexpr long kParseLimitMs = 30000;
// The download-control flags the browser document was given (silent, no
// frames, download only, no ActiveX, no Java, no scripts): gumbo honours them
// by nature, it only parses.
inline constexpr long kDownloadControlFlags = 0x40001F80;
// Used when the scan gives no maximum download size.
inline constexpr long kDefaultMaxParseBytes = 5242880;

enum ReadyState { kUninitialized = 0, kLoading = 1, kLoaded = 2, kInteractive = 3, kComplete = 4 };

class CMSHTMLCore
{
public:
    explicit CMSHTMLCore(parser::IJobManagement* jobs);
    ~CMSHTMLCore();
    CMSHTMLCore(const CMSHTMLCore&) = delete;
    CMSHTMLCore& operator=(const CMSHTMLCore&) = delete;
    parser::IJobManagement* jobs() const { return m_pJobs; }

    HRESULT Activate(IAggregateData::CaddyBuffer* buffer, UINT completionMessage, IAggregateData* caddy, int loadMode);
    HRESULT Run();
    HRESULT Passivate();
    HRESULT LoadURLFromBuffer();
    HRESULT ProcessDocument();

    // Reuse of an activated core for the next page.
    void reset(IAggregateData::CaddyBuffer* buffer, IAggregateData* caddy);
    bool isActivated() const { return m_bActivated; }
    bool isTimedOut() const { return m_bTimedOut; }
    int readyState() const { return m_nReadyState; }
    const CStdStr& base() const { return m_strBase; }

    // Test hook: when it returns true for a page, the page behaves as one on
    // which the parse never completes (the time-out path runs at once).
    static void setHangHook(std::function<bool()> hook);

    static std::set<CStdStr> SplitCommaList(const CStdStr& text);
    static CStdStr JoinCommaList(const std::set<CStdStr>& items);

private:
    HRESULT processTitleElement(const CHtmlElement& element);
    HRESULT processAnchorElement(const CHtmlElement& element);
    HRESULT processBodyElement(const CHtmlElement& element);
    HRESULT processImageElement(const CHtmlElement& element);
    HRESULT processScriptElement(const CHtmlElement& element);
    HRESULT processLinkElement(const CHtmlElement& element);
    HRESULT processStyleSheetElement(const CHtmlElement& element);
    HRESULT processFrameElement(const CHtmlElement& element);
    HRESULT processAreaElement(const CHtmlElement& element);
    HRESULT processObjectElement(const CHtmlElement& element);
    HRESULT processFormElement(const CHtmlElement& element);
    HRESULT processImageInputElement(const CHtmlElement& element);
    HRESULT processSelectOptionElements(const CHtmlElement& element);
    void processMetaTags();
    void processEmbedElements();
    HRESULT processBaseElements();

    void link(CStdStr text, bool contained, const wchar_t* place, LONG height = 0, LONG width = 0,
              const CStdStr* method = nullptr);
    void stage(const wchar_t* name);

    parser::IJobManagement* m_pJobs;
    IAggregateData::CaddyBuffer* m_pCaddyBuffer = nullptr;
    IAggregateData* m_pCaddy = nullptr;
    UINT m_nCompletionMessage = 0;
    int m_nLoadMode = -1;
    int m_nReadyState = kUninitialized;
    long long m_nLastStageTick = -1;
    bool m_bActivated = false;
    bool m_bTimedOut = false;
    CStdStr m_strBase;
    // The page in the two forms made once per page: the text the META scan
    // searches (the record's text form, or m_ownText when made here), made
    // only when the record's bytes are not the text's UTF-8 form, and the
    // UTF-8 bytes gumbo parses (the document points into it) when the
    // record's bytes are not that form already.
    std::wstring_view m_text;
    // The page's UTF-8 form when it holds just the text's characters (the
    // record's bytes that are that form, or m_utf8 of an ASCII page): the
    // META scan then searches it, a quarter of the memory.
    std::string_view m_utf8Text;
    std::wstring m_ownText;
    std::string m_utf8;
    // The UTF-8 page with its nesting bounded, when it was too deep, and with
    // its unread text shortened: what gumbo parses.
    std::string m_bounded;
    std::string m_shortened;
    std::unique_ptr<CHtmlDocument> m_pDocument;
};

}  // namespace msHtm
