#include "common/crypt/CryptoKeyTable.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/kernel/Folders.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kirva::crypt {

namespace {

using KeyTable = std::array<std::uint32_t, kKeyMaterialSize>;

// Reads the whole file without following a link; empty on any failure.
std::string ReadSmallFile(const std::string& path, int& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return {};
    }
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    OPENSSL_cleanse(chunk, sizeof chunk);
    return text;
}

bool ParseTable(const std::string& text, KeyTable& table)
{
    const char* p = text.c_str();
    for (auto& entry : table) {
        while (*p == ' ' || *p == '\n')
            ++p;
        if (*p < '0' || *p > '9')
            return false;
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(p, &end, 10);
        if (errno != 0 || value > 0xFFFFFFFFull)
            return false;
        entry = static_cast<std::uint32_t>(value);
        p = end;
    }
    while (*p == ' ' || *p == '\n')
        ++p;
    return *p == 0;
}

// Writes a fresh random table next to the final name and links it into place,
// so that two processes starting at once agree on one table.
bool CreateTable(const std::string& path)
{
    KeyTable table{};
    if (RAND_bytes(reinterpret_cast<unsigned char*>(table.data()), sizeof table) != 1)
        return false;
    std::string text;
    for (const auto entry : table)
        text += std::to_string(entry) + "\n";
    OPENSSL_cleanse(table.data(), sizeof table);

    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        OPENSSL_cleanse(text.data(), text.size());
        return false;
    }
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    OPENSSL_cleanse(text.data(), text.size());
    written = ::close(fd) == 0 && written;
    const bool linked = written && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
    ::unlink(temp.c_str());
    return linked;
}

}  // namespace

std::string KeyTablePath() { return kirva::kernel::DataFolder() + "/crypto.keytable"; }

bool BuildKeyMaterial(KeyMaterial& material)
{
    const std::string path = KeyTablePath();
    int error = 0;
    std::string text = ReadSmallFile(path, error);
    if (text.empty() && error == ENOENT) {
        if (!CreateTable(path)) {
            CKirvaRunTime::Error(L"Failed to create the key table %S\n%s", path, CKirvaRunTime::ErrorText(errno));
            return false;
        }
        text = ReadSmallFile(path, error);
    }
    KeyTable table{};
    const bool parsed = ParseTable(text, table);
    OPENSSL_cleanse(text.data(), text.size());
    if (!parsed) {
        CKirvaRunTime::Error(L"Invalid or unreadable key table %S\n%s", path, CKirvaRunTime::ErrorText(error));
        return false;
    }
    for (std::size_t i = 0; i < kKeyMaterialSize; ++i)
        material[i] = static_cast<std::uint8_t>(i + table[i] / 4);
    OPENSSL_cleanse(table.data(), sizeof table);
    return true;
}

}  // namespace kirva::crypt
