// Runs a helper program from an argument vector (no shell) and reads what it
// prints, within a time limit.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kirva::monitor {

// The exit status, or -1 when it could not be run, was ended by a signal or
// ran over `limit` (it is then killed). Standard error is dropped.
int RunProgram(const std::vector<std::string>& argv, std::chrono::seconds limit, std::string* output = nullptr);

// Starts a program in `folder` (empty: the current one) without waiting; the
// child is reaped in the background. False with the system's error number.
bool SpawnProgram(const std::vector<std::string>& argv, const std::string& folder, int& error);

}  // namespace kirva::monitor
