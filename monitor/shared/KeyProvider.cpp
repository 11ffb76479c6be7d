#include "monitor/shared/KeyProvider.h"

#include "platform/kernel/Folders.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kirva::monitor {

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kContext = "kirva stored password 1";

bool ReadAll(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The key, when the file is this user's own regular file that nobody else
// may read and that holds exactly one key.
bool ReadKey(const std::string& path, unsigned char* key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st{};
    const bool fit = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(kKeySize);
    const bool ok = fit && ReadAll(fd, key, kKeySize);
    ::close(fd);
    return ok;
}

// Writes a new key beside the final name and links it into place, so that a
// reader never sees half a key and two first uses agree on one key.
bool MakeKey(const std::string& path)
{
    unsigned char key[kKeySize];
    if (RAND_bytes(key, sizeof key) != 1)
        return false;
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
              ::fsync(fd) == 0;
    ::close(fd);
    OPENSSL_cleanse(key, sizeof key);
    if (ok && ::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(temporary.c_str());
    return ok;
}

bool LoadOrMakeKey(unsigned char* key)
{
    const std::string path = PasswordKeyFile();
    if (path.empty())
        return false;
    if (ReadKey(path, key))
        return true;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0)
        return false;  // something else stands there: never replace it
    return MakeKey(path) && ReadKey(path, key);
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

std::string PasswordKeyFile()
{
    const std::string folder = kernel::SettingsFolder();
    return folder.empty() ? std::string() : folder + "/password.key";
}

bool LooksSealed(std::string_view bytes)
{
    return bytes.size() >= 1 + kNonceSize + kTagSize && static_cast<unsigned char>(bytes[0]) == kSealedMarker;
}

std::optional<std::string> SealSecret(std::string_view plain)
{
    unsigned char key[kKeySize];
    if (!LoadOrMakeKey(key))
        return std::nullopt;
    std::string sealed(1 + kNonceSize + plain.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = kSealedMarker;
    unsigned char* nonce = out + 1;
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    const bool ok = ctx && RAND_bytes(nonce, kNonceSize) == 1 &&
                    EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kContext.data()),
                                      static_cast<int>(kContext.size())) == 1 &&
                    EVP_EncryptUpdate(ctx.get(), cipher, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<int>(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx.get(), cipher + n, &n) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!ok)
        return std::nullopt;
    return sealed;
}

std::optional<std::string> OpenSealedSecret(std::string_view sealed)
{
    if (!LooksSealed(sealed))
        return std::nullopt;
    unsigned char key[kKeySize];
    if (!ReadKey(PasswordKeyFile(), key))
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const unsigned char* nonce = in + 1;
    const unsigned char* cipher = nonce + kNonceSize;
    const std::size_t length = sealed.size() - 1 - kNonceSize - kTagSize;
    unsigned char tag[kTagSize];
    std::copy(cipher + length, cipher + length + kTagSize, tag);
    std::string plain(length, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int n = 0;
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(kContext.data()),
                                      static_cast<int>(kContext.size())) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, cipher,
                                      static_cast<int>(length)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

}  // namespace kirva::monitor
