// Shared by the fuzz targets: the input as text, and a home folder of the run's
// own, so that the files a target writes (stores, working copies) stay apart
// from the user's and are removed at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kirva::fuzz {

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The input as the ANSI code page reads it (UTF-8, else windows-1252).
std::wstring Text(const std::uint8_t* data, std::size_t size);

// The run's home folder: KIRVA_HOME points at it, and KIRVATEMP at its "temp",
// from the first call on.
const std::string& Home();

// A file of the home folder that holds exactly the input.
std::string InputFile(const std::uint8_t* data, std::size_t size, std::string_view name);

}  // namespace kirva::fuzz
