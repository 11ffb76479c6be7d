#include "fuzz/FuzzSupport.h"

#include "platform/core/TextConv.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kirva::fuzz {

namespace {

struct HomeFolder
{
    HomeFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kirva-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create the fuzz home folder");
        path = pattern;
        ::setenv("KIRVA_HOME", path.c_str(), 1);
        const std::string temp = path + "/temp";
        std::filesystem::create_directory(temp);
        ::setenv("KIRVATEMP", temp.c_str(), 1);
    }
    ~HomeFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

}  // namespace

std::wstring Text(const std::uint8_t* data, std::size_t size)
{
    return kirva::AnsiToWide(Bytes(data, size));
}

const std::string& Home()
{
    static const HomeFolder home;
    return home.path;
}

std::string InputFile(const std::uint8_t* data, std::size_t size, std::string_view name)
{
    const std::string path = Home() + "/" + std::string(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    return path;
}

}  // namespace kirva::fuzz

// Before the first input: every target runs with its own home folder.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kirva::fuzz::Home();
    return 0;
}
