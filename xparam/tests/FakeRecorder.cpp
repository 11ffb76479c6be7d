// A stand-in for the recorder program: it reads its command line as the
// launch writes it and does what KIRVA_FAKE_RECORDER says: "utf16" or "ansi"
// writes a package for the start URL and name (UTF-16LE behind a byte-order
// mark, or 8-bit) and sets the event; "nofile" sets it without writing;
// "link" puts a symbolic link where the file belongs and sets it; "exit" ends
// without setting it; "hang" waits until it is killed; "wait" writes as
// "utf16" does once a file named as the log with ".go" appears. Its arguments go to
// KIRVA_FAKE_RECORDER_LOG (one per line block, separated by NUL bytes) and
// its process id to that name with ".pid".
#include "platform/core/TextConv.h"
#include "platform/kernel/NamedEvent.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& block)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = block.find('\n', start);
        lines.push_back(block.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = Env("KIRVA_FAKE_RECORDER");
    if (const std::string log = Env("KIRVA_FAKE_RECORDER_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::binary);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\0';
        std::ofstream(log + ".pid") << ::getpid();
    }
    if (argc != 4)
        return 2;
    const std::string file = argv[1];
    const std::vector<std::string> lines = Lines(argv[3]);
    const std::string url = lines.empty() ? "" : lines[0];
    std::string name = lines.size() > 1 ? lines[1] : "";
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    if (mode == "exit")
        return 0;
    if (mode == "hang") {
        for (;;)
            ::pause();
    }
    if (mode == "wait") {
        while (::access((Env("KIRVA_FAKE_RECORDER_LOG") + ".go").c_str(), F_OK) != 0)
            ::usleep(2000);
    }
    const std::string package = "<Package><metadata><PackageName>" + Escaped(name) +
                                "</PackageName><usehashing>no</usehashing></metadata><SCRIPT NAME=\"recorded\">"
                                "<ACTION><BROWSETO TARGETID=\"0\" URLREFERENCE=\"" +
                                Escaped(url) + "\"/></ACTION></SCRIPT></Package>";
    if (mode == "utf16" || mode == "wait") {
        std::ofstream out(file, std::ios::binary);
        out.write("\xFF\xFE", 2);
        out << kirva::WideToUtf16LE(kirva::AnsiToWide(package));
    } else if (mode == "ansi") {
        std::ofstream(file, std::ios::binary) << package;
    } else if (mode == "link") {
        std::ofstream(file + ".target", std::ios::binary) << package;
        if (::symlink((file + ".target").c_str(), file.c_str()) != 0)
            return 3;
    }
    auto done = kirva::kernel::NamedEvent::Open(kirva::AnsiToWide(Env("KIRVA_FAKE_RECORDER_EVENT")));
    if (!done)
        return 4;
    done->Set();
    return 0;
}
