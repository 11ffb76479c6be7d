// The contract between the engine's parser chain and every parser, built in
// or loaded from a plug-in library. Plug-in libraries are built against this
// header with the engine's own compiler: the order of the virtual operations
// and of the record fields below is their binary contract and never changes.
#pragma once

#include "scanner/AggregateData.h"

class CXTree;

namespace parser {

// A buffer that a parser hands back for the chain to parse next: either the
// bytes at `data` or the content of the file `file`, never both.
struct CJData
{
    const wchar_t* file = nullptr;
    const void* data = nullptr;
    DWORD size = 0;
    LONG kind = 0;                   // resource kind; 0 takes it from the file's extension
    const wchar_t* source = nullptr;  // GUID text of the parser that made the job
};

// The data processor as the parsers it runs see it.
class IJobManagement
{
public:
    virtual void createJob(CJData& job) = 0;
    // Tells the thread monitor that the calling thread is alive: more than 0
    // moves its alive tick that many milliseconds on, otherwise to now.
    virtual void keepAlive(int milliseconds) = 0;
    virtual ~IJobManagement() = default;
    // 1 when the record was passed over as lying outside the site, else 2.
    virtual int ProcessQueue(IAggregateData* record) = 0;
};

enum ParserResult : int {
    kProcessed = 1,
    kNotProcessed = 2,
    kFailed = 5,
    kNothingToProcess = 8,
};

// The base of every parser. An instance serves one processBuffer call.
class CDataParser
{
public:
    explicit CDataParser(IJobManagement* jobs) : m_pJobs(jobs) {}
    virtual ~CDataParser() = default;
    // outputMimeSet: the MIME type names, joined by ",", of the buffers the
    // chain expects back from this parser; a parser may ignore it.
    virtual int processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record,
                              const wchar_t* outputMimeSet) = 0;

protected:
    IJobManagement* m_pJobs;
};

}  // namespace parser

// What describes one parser; clearCache and configure may be null.
struct ParserStatics
{
    parser::CDataParser* (*create)(parser::IJobManagement* jobs);
    // Frees the parser's caches of the calling thread; 1 for success.
    int (*clearCache)();
    // Lives as long as the library.
    const wchar_t* (*getGuid)();
    // Global and scan processing settings in; subtable definitions out.
    bool (*configure)(const CXTree& globalSettings, const CXTree& scanSettings, CXTree& subtables);
};

// A plug-in library exports `extern "C" ParserStatics* GetStatics(ParserStatics*)`:
// it fills the record and returns it, with the same values on every call.
using GetStaticsFunction = ParserStatics* (*)(ParserStatics* statics);
#define KIRVA_PARSER_EXPORT extern "C" __attribute__((visibility("default")))
