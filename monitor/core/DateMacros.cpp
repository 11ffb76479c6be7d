#include "monitor/core/DateMacros.h"

#include "monitor/core/MonitorUtil.h"
#include "monitor/core/Schedule.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kirva::monitor {

namespace {

int MonthLength(int year, int month)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : lengths[month - 1];
}

// Months carry into the year, days into the months, each month with its length.
void Normalise(int& year, int& month, long long& day)
{
    auto months = [&] {
        while (month > 12) {
            month -= 12;
            ++year;
        }
        while (month < 1) {
            month += 12;
            --year;
        }
    };
    months();
    while (day > MonthLength(year, month)) {
        day -= MonthLength(year, month);
        ++month;
        months();
    }
    while (day < 1) {
        --month;
        months();
        day += MonthLength(year, month);
    }
}

bool IsSign(char c) { return c == '+' || c == '-'; }

}  // namespace

std::string FormatDateMacro(const std::string& spec)
{
    const std::time_t now = static_cast<std::time_t>(MonitorNow());
    std::tm fields{};
    if (!::localtime_r(&now, &fields))
        return {};
    int year = fields.tm_year + 1900;
    int month = fields.tm_mon + 1;
    long long day = fields.tm_mday;
    std::string format;
    for (std::size_t at = 0; at < spec.size();) {
        std::size_t end = at + (IsSign(spec[at]) ? 1 : 0);
        while (end < spec.size() && !IsSign(spec[end]))
            ++end;
        const std::string token = spec.substr(at, end - at);
        at = end;
        if (IsSign(token[0])) {
            std::size_t i = 1;
            long long n = 0;
            // Beyond a few centuries a count means nothing; it only makes the carry slow.
            for (; i < token.size() && std::isdigit(static_cast<unsigned char>(token[i])); ++i)
                n = std::min(n * 10 + (token[i] - '0'), 100000LL);
            if (i == 1)
                n = 1;
            if (token[0] == '-')
                n = -n;
            const char unit = i < token.size() ? token[i] : '\0';
            if (unit == 'd')
                day += n;
            else if (unit == 'w')
                day += 7 * n;
            else if (unit == 'm')
                month += static_cast<int>(n);
            Normalise(year, month, day);
            continue;
        }
        for (std::size_t i = 0; i < token.size();) {
            if (token.compare(i, 4, "yyyy") == 0) {
                format += "%Y";
                i += 4;
            } else if (token.compare(i, 2, "yy") == 0) {
                format += "%y";
                i += 2;
            } else if (token.compare(i, 2, "mm") == 0) {
                format += "%m";
                i += 2;
            } else if (token.compare(i, 2, "dd") == 0) {
                format += "%d";
                i += 2;
            } else {
                format += token[i++];
            }
        }
    }
    // Through a moment and back, as the calendar of the day says.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = static_cast<int>(day);
    fields.tm_isdst = -1;
    const std::time_t moment = std::mktime(&fields);
    std::tm local{};
    if (moment == static_cast<std::time_t>(-1) || !::localtime_r(&moment, &local))
        local = fields;
    char buffer[1024];
    const std::size_t n = format.empty() ? 0 : std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, n);
}

void RemoveBlanksInFileName(std::string& path)
{
    const std::size_t slash = path.rfind('\\');
    const std::size_t from = slash == std::string::npos ? 0 : slash + 1;
    std::string tail;
    for (std::size_t i = from; i < path.size(); ++i)
        if (path[i] != ' ' && path[i] != '\t')
            tail += path[i];
    path.resize(from);
    path += tail;
}

void ExpandMacroPieces(std::string& text)
{
    RemoveBlanksInFileName(text);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "$(") == 0) {
            std::size_t end = at + 2;
            for (int depth = 1; end < text.size(); ++end) {
                if (text[end] == '(')
                    ++depth;
                else if (text[end] == ')' && --depth == 0)
                    break;
            }
            const std::size_t last = end < text.size() ? end : text.size() - 1;
            // The inside: the piece without "$(" and its last character.
            out += FormatDateMacro(last > at + 2 ? text.substr(at + 2, last - at - 2) : std::string());
            at = last + 1;
        } else {
            std::size_t next = text.find("$(", at);
            if (next == std::string::npos)
                next = text.size();
            out += text.substr(at, next - at);
            at = next;
        }
    }
    text = std::move(out);
}

std::string ExpandDateMacros(const std::string& text)
{
    std::string result;
    std::string rest = text;
    for (std::size_t p; (p = rest.find("$(")) != std::string::npos;) {
        result += rest.substr(0, p);
        const std::size_t close = rest.find(')', p);
        std::string macro = close == std::string::npos ? rest.substr(p) : rest.substr(p, close - p + 1);
        rest = close == std::string::npos ? std::string() : rest.substr(close + 1);
        ExpandMacroPieces(macro);
        result += macro;
    }
    return result + rest;
}

namespace {

bool Match(const char* name, const char* pattern)
{
    for (;; ++name, ++pattern) {
        switch (*pattern) {
        case '\0':
            return *name == '\0';
        case '*':
            if (pattern[1] == '\0')
                return true;
            if (*name == '\0')
                return false;
            for (; *name; ++name)
                if (Match(name, pattern + 1))
                    return true;
            return false;
        case '?':
            if (*name == '\0')
                return false;
            break;
        case '[': {
            if (*name == '\0')
                return false;
            const char* p = pattern + 1;
            const bool negated = *p == '^';
            if (negated)
                ++p;
            bool in = false;
            for (; *p && *p != ']'; ++p) {
                if (p[1] == '-' && p[2] && p[2] != ']') {
                    in = in || (*name >= p[0] && *name <= p[2]);
                    p += 2;
                } else {
                    in = in || *name == *p;
                }
            }
            if (*p != ']' || in == negated)
                return false;
            pattern = p;
            break;
        }
        default:
            if (*name != *pattern)
                return false;
        }
    }
}

}  // namespace

bool MatchWildcard(const std::string& name, const std::string& pattern) { return Match(name.c_str(), pattern.c_str()); }

void MakeFileName(std::string& text)
{
    for (char& c : text)
        if (IsInvalidFileNameChar(c))
            c = '_';
}

}  // namespace kirva::monitor
