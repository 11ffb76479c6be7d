// Content rules from a settings document: the rule base is loaded from the
// input, and every rule's statement is evaluated over a small page. The time a
// test may run is cut short, so expressions that loop cost a fraction of a
// second rather than the scan's limit.
#include "common/xtree/XTree.h"
#include "fuzz/FuzzSupport.h"
#include "sentrels/Sentrels.h"

#include <boost/regex.hpp>

#include <chrono>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool limited = [] {
        CSentrelEngine::setTestTimeLimit(std::chrono::milliseconds(200));
        return true;
    }();
    (void)limited;
    const CStdStr text = kirva::fuzz::Text(data, size);
    CXTree document;
    document.parse(text);
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds nextIds;
    try {
        LoadSentrelsFromTree(document, rules, tests, nextIds);
    } catch (const boost::regex_error&) {
        // A test whose expression does not compile refuses the whole rule base.
        return 0;
    }
    const SentrelResourceTexts page(L"<html><head><title>t</title></head><body><a href=\"x.htm\">x</a></body></html>",
                                    L"GET / HTTP/1.1\r\nHost: example.com\r\n",
                                    L"HTTP/1.1 200 OK\r\nServer: test\r\n");
    CSentrelEngine engine;
    for (const auto& [id, rule] : rules)
        engine.evaluate(rule.statement(), page, tests);
    // The input as a statement of its own over the loaded tests.
    engine.evaluate(text, page, tests);
    return 0;
}
