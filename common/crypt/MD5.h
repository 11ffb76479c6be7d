// MD5 digests (RFC 1321) as the system uses them: texts are digested as their
// UTF-16LE code units, and the hex text prints the four state words with
// "%08x" each, so every 8-digit group is byte-reversed against the usual
// notation. Stored scans and preference digests depend on that form.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/StdStr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct evp_md_ctx_st;

struct MD5Digest
{
    // The state words A to D; their little-endian byte image is the usual digest.
    std::array<std::uint32_t, 4> words{};

    void clear() { words.fill(0); }
    // By the first word, then the second, third and fourth, as unsigned numbers.
    bool operator<(const MD5Digest& other) const { return words < other.words; }
    bool operator==(const MD5Digest& other) const { return words == other.words; }
    CStdStr toHex() const;
};

// A streaming digest; after finalize the context only complains on stderr.
class MD5
{
public:
    MD5();
    ~MD5();
    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

    void update(const void* bytes, std::size_t length);
    void finalize();
    // The digest after finalize (all zero before).
    const MD5Digest& digest() const { return m_digest; }

private:
    struct ContextDeleter
    {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> m_context;
    MD5Digest m_digest;
    bool m_finalized = false;
};

MD5Digest MD5DigestOfBytes(const void* bytes, std::size_t length);
// A null or empty text gives the all-zero digest.
void MD5DigestOfText(MD5Digest& out, const wchar_t* text);
// A null or empty text gives an empty string.
CStdStr MD5HexOfText(const wchar_t* text);
// The digest of the buffer's bytes; an empty buffer gives that of no input.
CStdStr MD5HexOfBuffer(const CDynBinBuffer& buffer);
