// The export of the Word9LinkHarvester plug-in library. The module (run time
// and working folder) is made when the chain first asks for the record, at
// load, and goes with the library when it is unloaded.
#include "plugins/word/LinkExtractor.h"

#include <new>

namespace {

const wordlinks::CHarvesterModule& Module()
{
    static const wordlinks::CHarvesterModule module;
    return module;
}

parser::CDataParser* Create(parser::IJobManagement* jobs)
{
    return new (std::nothrow) wordlinks::CLinkExtractor(jobs, Module());
}

int ClearCache() { return 1; }

const wchar_t* Guid() { return wordlinks::kWordParserGuid; }

}  // namespace

KIRVA_PARSER_EXPORT ParserStatics* GetStatics(ParserStatics* statics)
{
    Module();
    *statics = {Create, ClearCache, Guid, nullptr};
    return statics;
}
