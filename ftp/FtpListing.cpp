#include "ftp/FtpListing.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <cctype>

namespace {

bool AllDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return false;
    return true;
}

std::string WordAt(const std::string& line, std::size_t& at)
{
    while (at < line.size() && line[at] == ' ')
        ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ')
        ++at;
    return line.substr(start, at - start);
}

// drwxr-xr-x 2 owner group 4096 Jan 01 12:00 name: eight fields, then the name.
bool ParseUnix(const std::string& line, FtpListLine& entry)
{
    if (line.size() < 10 || std::string("-dl").find(line[0]) == std::string::npos)
        return false;
    for (int i = 1; i < 10; ++i)
        if (std::string("rwxsStTl-").find(line[i]) == std::string::npos)
            return false;
    // Mode, links, owner, group, size, month, day, time or year; some servers
    // leave out the group, so find the size as the word before a month name.
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::size_t at = 0;
    std::vector<std::string> words;
    std::size_t nameStart = std::string::npos;
    for (int i = 0; i < 9; ++i) {
        std::string word = WordAt(line, at);
        if (word.empty())
            return false;
        words.push_back(word);
        if (words.size() >= 4) {
            bool month = false;
            for (const char* m : kMonths)
                month = month || words[words.size() - 2] == m;
            // size month day time-or-year: the name follows.
            if (month && AllDigits(words[words.size() - 3]) && AllDigits(words.back())) {
                std::string when = WordAt(line, at);
                if (when.empty() || when.find_first_not_of("0123456789:") != std::string::npos)
                    return false;
                if (at >= line.size() || line[at] != ' ')
                    return false;
                nameStart = at + 1;
                break;
            }
        }
    }
    if (nameStart == std::string::npos || nameStart >= line.size())
        return false;
    std::string name = line.substr(nameStart);
    entry = {};
    if (line[0] == 'l') {
        entry.kind = FtpListLine::Link;
        const auto arrow = name.find(" -> ");
        if (arrow != std::string::npos) {
            entry.linkTarget = name.substr(arrow + 4);
            name.erase(arrow);
        }
    } else {
        entry.kind = line[0] == 'd' ? FtpListLine::Folder : FtpListLine::File;
    }
    entry.name = name;
    return !name.empty();
}

// 01-02-24  10:30AM       <DIR>          name   or   ... 1234 name
bool ParseDos(const std::string& line, FtpListLine& entry)
{
    std::size_t at = 0;
    const std::string date = WordAt(line, at);
    const std::string time = WordAt(line, at);
    const std::string what = WordAt(line, at);
    if (date.size() < 8 || date.find_first_not_of("0123456789-/.") != std::string::npos)
        return false;
    if (time.size() < 4 || time.find(':') == std::string::npos ||
        time.find_first_not_of("0123456789:AaPpMm") != std::string::npos)
        return false;
    const bool folder = what == "<DIR>";
    if (!folder && what.find_first_not_of("0123456789,.") != std::string::npos)
        return false;
    while (at < line.size() && line[at] == ' ')
        ++at;
    if (at >= line.size())
        return false;
    entry = {};
    entry.kind = folder ? FtpListLine::Folder : FtpListLine::File;
    entry.name = line.substr(at);
    return true;
}

}  // namespace

bool ParseFtpListLine(const std::string& line, FtpListLine& entry)
{
    std::string text = line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (text.empty())
        return false;
    return ParseUnix(text, entry) || ParseDos(text, entry);
}

std::vector<FtpListLine> ParseFtpListing(const std::string& text)
{
    std::vector<FtpListLine> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        FtpListLine entry;
        if (!ParseFtpListLine(line, entry)) {
            std::string shown = line;
            while (!shown.empty() && shown.back() == '\r')
                shown.pop_back();
            if (!shown.empty() && shown.rfind("total ", 0) != 0)
                CKirvaRunTime::Trace(1, L"FTP listing line not understood, skipped: %s", CStdStr(kirva::AnsiToWide(shown)));
            continue;
        }
        if (entry.name == "." || entry.name == "..")
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}
