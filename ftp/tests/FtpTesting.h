// What the FTP module's tests share: a server with the writable folder /pub,
// a sink that records its chunks, and a folder of local files.
#pragma once

#include "ftp/FtpWininet.h"
#include "platform/core/TextConv.h"
#include "testing/FtpTestServer.h"
#include "testing/LogCapture.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ftp_testing {

class ChunkSink : public CFtpSink
{
public:
    std::function<void()> onFirst;
    std::vector<std::size_t> chunks;
    std::string bytes;
    bool write(const char* data, std::size_t count) override
    {
        if (chunks.empty() && onFirst)
            onFirst();
        chunks.push_back(count);
        bytes.append(data, count);
        return true;
    }
};

// A fresh local folder removed with the object.
class LocalFolder
{
public:
    LocalFolder()
    {
        std::string folder = kirva::testing::TemporaryFolderTemplate("kirva-ftp-local");
        m_path = ::mkdtemp(folder.data());
    }
    ~LocalFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::filesystem::path& path() const { return m_path; }
    std::string write(const std::string& relative, const std::string& content) const
    {
        const auto at = m_path / relative;
        std::filesystem::create_directories(at.parent_path());
        std::ofstream(at, std::ios::binary) << content;
        return at.string();
    }

private:
    std::filesystem::path m_path;
};

// The login name the client sends as an anonymous password ("<name>@").
std::string AnonymousPassword();

inline std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

}  // namespace ftp_testing
