// kirva::crypt::CCrypto enciphers byte buffers and texts with RC4 under one
// key that every deliverable of an installation derives the same way (MD5 of
// the key material), so that what one deliverable stores another can read.
// Enciphered texts travel as upper-case hexadecimal text of their UTF-16LE
// bytes. (The namespace sits inside kirva: the C library owns the name crypt.)
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/StdStr.h"

#include <cstdint>
#include <memory>
#include <span>

struct evp_cipher_ctx_st;

namespace kirva::crypt {

class CCrypto
{
public:
    CCrypto();
    virtual ~CCrypto();
    CCrypto(const CCrypto&) = delete;
    CCrypto& operator=(const CCrypto&) = delete;

    // Releases everything and derives the key afresh; false when that fails.
    bool init();
    // Enciphers or deciphers in place (the same operation for RC4), always
    // from the start of the key stream; false for an empty buffer or any
    // failure, and the data is then unchanged.
    bool process(CDynBinBuffer& buffer, bool encrypt);
    // The same for bytes held elsewhere.
    bool processBytes(std::span<std::uint8_t> data, bool encrypt);

    // False for an empty text; on failure `out` is left empty.
    bool encryptString(const CStdStr& text, CStdStr& out);
    // False for an empty text; malformed hexadecimal text or a failed cipher
    // also write an ERROR record and leave `out` empty.
    bool decryptString(const CStdStr& hex, CStdStr& out);

    // Two upper-case hexadecimal characters per byte, the high half first.
    static CStdStr BytesToHex(const CDynBinBuffer& buffer);
    // Every pair of characters gives one byte (a trailing odd one is ignored).
    static void HexToBytes(const CStdStr& hex, CDynBinBuffer& buffer);
    // "1"-"9", "A"-"F" and "a"-"f" give 1 to 15, every other character 0.
    static int HexDigitValue(wchar_t c);

private:
    void release();

    struct CipherDeleter
    {
        void operator()(evp_cipher_ctx_st* context) const;
    };
    std::unique_ptr<evp_cipher_ctx_st, CipherDeleter> m_sessionKey;
};

}  // namespace kirva::crypt
