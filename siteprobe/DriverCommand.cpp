#include "siteprobe/DriverCommand.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kirva::siteprobe {

namespace {

struct VerbInfo
{
    const char* name;
    DriverVerb verb;
    std::size_t arguments;
};

constexpr std::array<VerbInfo, 9> kVerbs{{
    {"record", DriverVerb::Record, 1},
    {"playback", DriverVerb::Playback, 2},
    {"open", DriverVerb::Open, 1},
    {"compare_record", DriverVerb::CompareRecord, 2},
    {"compare_playback", DriverVerb::ComparePlayback, 3},
    {"compare_open", DriverVerb::CompareOpen, 2},
    {"wp_record", DriverVerb::WpRecord, 2},
    {"wp_playback", DriverVerb::WpPlayback, 2},
    {"wp_open", DriverVerb::WpOpen, 1},
}};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

DriverCommand ParseDriverCommand(const std::vector<std::string>& args)
{
    std::array<bool, kVerbs.size()> set{};
    std::vector<std::string> plain;
    for (const std::string& arg : args) {
        // Paths begin with "/" too: only a verb's name makes a flag.
        bool verb = false;
        if (!arg.empty() && (arg[0] == '/' || arg[0] == '-')) {
            const std::string word = Lower(arg.substr(1));
            for (std::size_t i = 0; i < kVerbs.size(); ++i)
                if (word == kVerbs[i].name)
                    set[i] = verb = true;
        }
        if (!verb)
            plain.push_back(arg);
    }
    DriverCommand command;
    const auto first = std::find(set.begin(), set.end(), true);
    if (first == set.end())
        return command;
    const VerbInfo& info = kVerbs[first - set.begin()];
    command.verb = info.verb;
    command.arguments.assign(info.arguments, std::string());
    for (std::size_t i = 0; i < plain.size(); ++i)
        command.arguments[std::min(i, info.arguments - 1)] = plain[i];
    return command;
}

}  // namespace kirva::siteprobe
