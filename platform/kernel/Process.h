// Starting a program from an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace kirva::kernel {

// Starts `argv[0]` (searched on PATH when it names no folder) in `folder`
// (empty: the caller's). With `wait`, blocks until it ends and gives its exit
// status in `exitCode` (-1 when a signal ended it). False when it could not
// be started. A child not waited for is left to the caller's end.
bool StartProcess(const std::vector<std::string>& argv, const std::string& folder, bool wait,
                  int* exitCode = nullptr);

}  // namespace kirva::kernel
