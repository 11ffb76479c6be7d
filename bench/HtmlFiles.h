// The HTML files the parser benchmarks read: every *.html below the folder
// that KIRVA_BENCH_HTML names (for example a site made by gen-site.py).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kirva::bench {

// At most `limit` files, each as its path below the folder and its bytes;
// none without KIRVA_BENCH_HTML.
inline std::vector<std::pair<std::string, std::string>> HtmlFiles(std::size_t limit)
{
    std::vector<std::pair<std::string, std::string>> found;
    const char* folder = std::getenv("KIRVA_BENCH_HTML");
    if (!folder)
        return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".html") {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            found.emplace_back(std::filesystem::relative(entry.path(), folder).generic_string(), text.str());
            if (found.size() == limit)
                break;
        }
    return found;
}

}  // namespace kirva::bench
