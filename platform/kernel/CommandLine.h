// The words of a command line as a program receives them, read without a
// shell: blanks separate words, double quotes group blanks into a word and
// are dropped; nothing else is special.
#pragma once

#include <string>
#include <vector>

namespace kirva::kernel {

std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace kirva::kernel
