#include "common/crypt/MD5.h"

#include "platform/core/TextConv.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace {
// OpenSSL reads its configuration once, on first use, and keeps the error
// state it made for that on the calling thread. Reading it while the program
// starts puts that state on the main thread, which the library frees at exit,
// instead of on whichever short-lived request thread digests first.
const bool kConfigurationLoaded = OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr) == 1;

// The digest fetched once: EVP_md5() makes every digest look it up again in
// the library's tables, under their locks. Kept for the process's life.
const EVP_MD* Md5Method()
{
    static const EVP_MD* const method = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return method;
}
} // namespace

void MD5::ContextDeleter::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

MD5::MD5() : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context.get(), Md5Method(), nullptr) != 1)
        throw std::runtime_error("MD5: the digest is not available");
}

MD5::~MD5() = default;

void MD5::update(const void* bytes, std::size_t length)
{
    if (m_finalized) {
        std::fputs("MD5::update:  Can't update a finalized digest!\n", stderr);
        return;
    }
    EVP_DigestUpdate(m_context.get(), bytes, length);
}

void MD5::finalize()
{
    if (m_finalized) {
        std::fputs("MD5::finalize:  Already finalized this digest!\n", stderr);
        return;
    }
    unsigned char image[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context.get(), image, &size);
    for (std::size_t w = 0; w < m_digest.words.size(); ++w) {
        const unsigned char* b = image + 4 * w;
        m_digest.words[w] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                            std::uint32_t(b[3]) << 24;
    }
    m_finalized = true;
}

CStdStr MD5Digest::toHex() const
{
    // "%08x" of each word, written digit by digit.
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring text(32, L'0');
    for (std::size_t w = 0; w < words.size(); ++w)
        for (std::size_t d = 0; d < 8; ++d)
            text[w * 8 + d] = kHex[(words[w] >> (28 - 4 * d)) & 0xF];
    return CStdStr(std::move(text));
}

MD5Digest MD5DigestOfBytes(const void* bytes, std::size_t length)
{
    MD5 context;
    context.update(bytes, length);
    context.finalize();
    return context.digest();
}

void MD5DigestOfText(MD5Digest& out, const wchar_t* text)
{
    if (!text || !*text) {
        out.clear();
        return;
    }
    const std::string units = kirva::WideToUtf16LE(text);
    out = MD5DigestOfBytes(units.data(), units.size());
}

CStdStr MD5HexOfText(const wchar_t* text)
{
    if (!text || !*text)
        return {};
    MD5Digest digest;
    MD5DigestOfText(digest, text);
    return digest.toHex();
}

CStdStr MD5HexOfBuffer(const CDynBinBuffer& buffer) { return MD5DigestOfBytes(buffer.data(), buffer.size()).toHex(); }
