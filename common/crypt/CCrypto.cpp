#include "common/crypt/CCrypto.h"

#include "common/crypt/CryptoKeyTable.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/HexDigit.h"
#include "platform/core/TextConv.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace kirva::crypt {

namespace {

// RC4 lives in OpenSSL's legacy provider. It is loaded into a library context
// of its own so that the rest of the process keeps the default providers.
class Rc4Cipher
{
public:
    Rc4Cipher()
    {
        m_context = OSSL_LIB_CTX_new();
        if (m_context)
            m_legacy = OSSL_PROVIDER_load(m_context, "legacy");
        if (m_legacy)
            m_cipher = EVP_CIPHER_fetch(m_context, "RC4", nullptr);
    }
    ~Rc4Cipher()
    {
        EVP_CIPHER_free(m_cipher);
        if (m_legacy)
            OSSL_PROVIDER_unload(m_legacy);
        OSSL_LIB_CTX_free(m_context);
    }
    Rc4Cipher(const Rc4Cipher&) = delete;
    Rc4Cipher& operator=(const Rc4Cipher&) = delete;
    const EVP_CIPHER* get() const { return m_cipher; }

private:
    OSSL_LIB_CTX* m_context = nullptr;
    OSSL_PROVIDER* m_legacy = nullptr;
    EVP_CIPHER* m_cipher = nullptr;
};

const EVP_CIPHER* Rc4()
{
    static const Rc4Cipher cipher;
    return cipher.get();
}

bool IsHexDigit(wchar_t c)
{
    return kirva::HexDigitValue(c) >= 0;
}

}  // namespace

void CCrypto::CipherDeleter::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

CCrypto::CCrypto() = default;
CCrypto::~CCrypto() = default;

void CCrypto::release() { m_sessionKey.reset(); }

bool CCrypto::init()
{
    release();
    const EVP_CIPHER* rc4 = Rc4();
    if (!rc4)
        return false;
    KeyMaterial material{};
    if (!BuildKeyMaterial(material))
        return false;
    unsigned char key[EVP_MAX_MD_SIZE];
    unsigned int keyLength = 0;
    const bool hashed = EVP_Digest(material.data(), material.size(), key, &keyLength, EVP_md5(), nullptr) == 1;
    OPENSSL_cleanse(material.data(), material.size());

    std::unique_ptr<evp_cipher_ctx_st, CipherDeleter> session(EVP_CIPHER_CTX_new());
    bool made = hashed && session && EVP_CipherInit_ex2(session.get(), rc4, nullptr, nullptr, 1, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_key_length(session.get(), static_cast<int>(keyLength)) == 1 &&
                EVP_CipherInit_ex2(session.get(), nullptr, key, nullptr, 1, nullptr) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (made)
        m_sessionKey = std::move(session);
    return made;
}

bool CCrypto::process(CDynBinBuffer& buffer, bool encrypt)
{
    return processBytes({buffer.data(), buffer.size()}, encrypt);
}

bool CCrypto::processBytes(std::span<std::uint8_t> data, bool /*encrypt: RC4 is its own inverse*/)
{
    if (data.empty() || !init())
        return false;
    std::vector<std::uint8_t> work(data.begin(), data.end());
    std::size_t done = 0;
    while (done < work.size()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(work.size() - done, INT_MAX / 2));
        int produced = 0;
        if (EVP_CipherUpdate(m_sessionKey.get(), work.data() + done, &produced, work.data() + done, chunk) != 1 ||
            produced != chunk) {
            OPENSSL_cleanse(work.data(), work.size());
            return false;
        }
        done += static_cast<std::size_t>(chunk);
    }
    std::copy(work.begin(), work.end(), data.begin());
    OPENSSL_cleanse(work.data(), work.size());
    return true;
}

bool CCrypto::encryptString(const CStdStr& text, CStdStr& out)
{
    out.clear();
    if (text.empty())
        return false;
    std::string units = kirva::WideToUtf16LE(text);
    CDynBinBuffer bytes;
    bytes.append(units.data(), static_cast<DWORD>(units.size()));
    OPENSSL_cleanse(units.data(), units.size());
    const bool done = process(bytes, true);
    if (done)
        out = BytesToHex(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return done;
}

bool CCrypto::decryptString(const CStdStr& hex, CStdStr& out)
{
    out.clear();
    if (hex.empty())
        return false;
    // Whole UTF-16 units only: four hexadecimal characters each.
    if (hex.size() % 4 != 0 || !std::all_of(hex.begin(), hex.end(), IsHexDigit)) {
        CKirvaRunTime::Error(L"CCrypto::decryptString() - malformed enciphered text.");
        return false;
    }
    CDynBinBuffer bytes;
    HexToBytes(hex, bytes);
    if (!process(bytes, false)) {
        CKirvaRunTime::Error(L"CCrypto::decryptString() - failed to decipher the text.");
        return false;
    }
    out = kirva::Utf16LEToWide(bytes.data(), bytes.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return true;
}

CStdStr CCrypto::BytesToHex(const CDynBinBuffer& buffer)
{
    static const wchar_t digits[] = L"0123456789ABCDEF";
    CStdStr hex;
    hex.reserve(std::size_t(buffer.size()) * 2);
    for (const std::uint8_t b : std::span<const std::uint8_t>(buffer.data(), buffer.size())) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

void CCrypto::HexToBytes(const CStdStr& hex, CDynBinBuffer& buffer)
{
    const DWORD count = static_cast<DWORD>(hex.size() / 2);
    buffer.setSize(count);
    for (DWORD i = 0; i < count; ++i)
        buffer.data()[i] = static_cast<BYTE>(HexDigitValue(hex[2 * i]) << 4 | HexDigitValue(hex[2 * i + 1]));
}

int CCrypto::HexDigitValue(wchar_t c) { return std::max(0, kirva::HexDigitValue(c)); }

}  // namespace kirva::crypt
