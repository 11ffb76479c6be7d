// The built-in parser of HTML pages: finds the calling thread's document host
// (one per workflow thread while caching is on), runs it on the buffer and
// restarts it when a page hangs it.
#pragma once

#include "parser/html/MSHTMLCore.h"
#include "scanner/ParserPlugin.h"

namespace parser {

// The parser's settings in the global parser preferences.
struct CSettings
{
    explicit CSettings(const CStdStr& guid);
    virtual ~CSettings() = default;
    void read();

    CStdStr m_strGuid;
    bool use_caching = true;
};

class CMsHtmlDataParser final : public CDataParser
{
public:
    explicit CMsHtmlDataParser(IJobManagement* jobs);
    int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                      const wchar_t* outputMimeSet) override;

    static CDataParser* create(IJobManagement* jobs);
    static int clearCache();
    static const wchar_t* getGuid();

    // Cached cores belong to threads; with caching off the caller owns the
    // core it got and passivates and deletes it after the page.
    static msHtm::CMSHTMLCore* getParser(IJobManagement* jobs);
    static void initStatics();
    // Forgets the settings and every cached core, so that tests can start
    // again as a new process would.
    static void resetStatics();
    // Test use: marks the parser uninitialised and leaves the cores alone,
    // which makes the next restart of a cached core fail.
    static void forgetSettings();
};

}  // namespace parser
