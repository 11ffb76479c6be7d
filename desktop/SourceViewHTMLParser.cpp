#include "desktop/SourceViewHTMLParser.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"

#include <boost/regex.hpp>

#include <algorithm>

namespace kirva::desktop {

namespace {

// Compiled once per process: "." crosses line breaks, case is ignored.
struct Patterns
{
    static constexpr auto kFlags = boost::regex::perl | boost::regex::icase;
    boost::regex link{R"(\s(href|src|action|URL)\s*[=(]\s*((?:(?:"[^>"]+)|(?:'[^>']+))|(?:[^'">\s]+)))", kFlags};
    boost::regex tag{R"(<[^<>]*>)", kFlags};
    boost::regex comment{R"(<!--.*?-->)", kFlags};
    boost::regex javascript{R"(\s((?:href|src|action)\s*=\s*["']?\s*javascript\s*:[^;>"]*[;>"]))", kFlags};
    boost::regex script{R"(<\s*script[^>]*>.*?<\s*/script\s*>)", kFlags};
};

const Patterns& Compiled()
{
    static const Patterns patterns;
    return patterns;
}

using Iterator = boost::sregex_iterator;

}  // namespace

bool SourceViewHTMLParser::Parse()
{
    if (m_text.empty())
        return false;
    try {
        const Patterns& p = Compiled();
        const std::size_t first = m_elements.size();
        for (const auto* pattern : {&p.comment, &p.script}) {
            const int kind = pattern == &p.comment ? kElementComment : kElementScript;
            for (Iterator it(m_text.begin(), m_text.end(), *pattern), end; it != end; ++it) {
                const int start = static_cast<int>(it->position());
                const int length = static_cast<int>(it->length());
                m_elements.push_back({kind, start, length, it->str(), nullptr, nullptr});
                m_excluded.emplace_back(start, start + length);
            }
        }
        // Tags come in the order of their start: one sweep over the ranges
        // sorted by start, keeping the farthest end reached so far.
        std::vector<std::pair<int, int>> excluded = m_excluded;
        std::sort(excluded.begin(), excluded.end());
        std::size_t next = 0;
        int reach = -1;
        for (Iterator it(m_text.begin(), m_text.end(), p.tag), end; it != end; ++it) {
            const int start = static_cast<int>(it->position());
            const int stop = start + static_cast<int>(it->length());
            while (next < excluded.size() && excluded[next].first <= start)
                reach = std::max(reach, excluded[next++].second);
            // Inside a range that starts at or before it, or holding one that starts in it.
            bool skip = reach >= stop;
            for (std::size_t j = next; !skip && j < excluded.size() && excluded[j].first <= stop; ++j)
                skip = excluded[j].second <= stop;
            if (!skip)
                m_elements.push_back({kElementTag, start, stop - start, it->str(), nullptr, nullptr});
        }
        const std::size_t tags = m_elements.size();
        for (std::size_t i = first; i < tags; ++i)
            if (m_elements[i].kind == kElementTag)
                ParseTag(i);
        return true;
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"Unknown exception thrown in SourceViewHTMLParser()");
        return false;
    }
}

void SourceViewHTMLParser::ParseTag(std::size_t index)
{
    const Patterns& p = Compiled();
    // Copied: appending may move the element.
    const std::string tag = m_elements[index].text;
    const int tagStart = m_elements[index].start;
    bool script = false;
    for (Iterator it(tag.begin(), tag.end(), p.javascript), end; it != end; ++it) {
        std::string text = (*it)[1].str();
        if (!text.empty() && text.back() == '>')
            text.pop_back();
        const int start = tagStart + static_cast<int>(it->position(1));
        const int length = static_cast<int>(text.size());
        m_elements.push_back({kElementScript, start, length, std::move(text), nullptr, nullptr});
        script = true;
    }
    if (script)
        return;
    for (Iterator it(tag.begin(), tag.end(), p.link), end; it != end; ++it) {
        std::string text = (*it)[2].str();
        int start = tagStart + static_cast<int>(it->position(2));
        if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
            text.erase(0, 1);
            ++start;
        }
        const int length = static_cast<int>(text.size());
        m_elements.push_back({kElementLink, start, length, std::move(text), nullptr, nullptr});
    }
}

}  // namespace kirva::desktop
