// Stands in for HarvestWordLinks in the extractor's tests. KIRVA_LISTER_STUB
// says what it does: "hang", "exit N", "write TEXT" (TEXT as UTF-16LE into
// the output, exit 1), or "args" (a wordlinks document of its arguments).
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

int Write(const char* path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    for (const char c : text)
        out.put(c).put('\0');
    return out ? 1 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = std::getenv("KIRVA_LISTER_STUB");
    const std::string what = mode ? mode : "";
    if (what == "hang")
        for (;;)
            ::pause();
    if (what.starts_with("exit "))
        return std::atoi(what.c_str() + 5);
    if (argc != 3)
        return 9;
    if (what.starts_with("write "))
        return Write(argv[2], what.substr(6));
    if (what == "args")
        return Write(argv[2], std::string("<wordlinks><link>") + argv[0] + "</link><link>" + argv[1] +
                                  "</link><link>" + argv[2] + "</link></wordlinks>");
    return 8;
}
