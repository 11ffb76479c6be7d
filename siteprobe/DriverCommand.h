// The driver's command line: one verb given as a flag ("/playback" or
// "-playback", any case) and plain arguments filling the verb's places in
// order; an argument beyond them replaces the last one. Of several verbs the
// first in the table's order wins. A word starting with "/" that names no
// verb is a path.
#pragma once

#include <string>
#include <vector>

namespace kirva::siteprobe {

enum class DriverVerb { None, Record, Playback, Open, CompareRecord, ComparePlayback, CompareOpen, WpRecord, WpPlayback, WpOpen };

struct DriverCommand
{
    DriverVerb verb = DriverVerb::None;
    // The verb's arguments in the table's order (for compare_record: comparison
    // settings, then baseline site map).
    std::vector<std::string> arguments;
};

DriverCommand ParseDriverCommand(const std::vector<std::string>& args);

}  // namespace kirva::siteprobe
