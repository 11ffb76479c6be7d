// Reading the files a report run wrote, and whether an HTML page parses
// without errors.
#pragma once

#include <libxml/HTMLparser.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace reporter_test {

inline std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool IsWellFormedHtml(const std::string& html)
{
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    htmlDocPtr doc = htmlCtxtReadMemory(context, html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    const bool parsed = doc && context->errNo == 0;
    xmlFreeDoc(doc);
    htmlFreeParserCtxt(context);
    return parsed;
}

}  // namespace reporter_test
