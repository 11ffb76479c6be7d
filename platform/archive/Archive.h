// The serialisation archive of the class framework the older settings files
// were written with: a byte stream in one direction (loading or storing) of
// little-endian integers, counts and counted texts. Every read is bounded by
// the bytes left; reading past the end, or in the wrong direction, throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class CArchiveException : public std::runtime_error
{
public:
    enum Cause { endOfFile, readOnly, writeOnly };
    CArchiveException(Cause cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

class CArchive
{
public:
    // An archive that stores into its own buffer.
    CArchive();
    // An archive that loads from these bytes (kept by the caller).
    explicit CArchive(std::string_view bytes);

    bool IsStoring() const { return m_storing; }
    bool IsLoading() const { return !m_storing; }
    const std::string& stored() const { return m_out; }

    void WriteInt32(std::int32_t value);
    std::int32_t ReadInt32();
    // The framework's element count: 16 bits, or 0xFFFF and then 32 bits.
    void WriteCount(std::uint32_t count);
    std::uint32_t ReadCount();
    void WriteBytes(std::string_view bytes);
    std::string ReadBytes(std::size_t count);

    // A counted 8-bit text (the ANSI code page): the length in one byte below
    // 255, else 0xFF and 16 bits below 0xFFFE, else 0xFF, 0xFFFF and 32 bits;
    // then the bytes. A text stored in the 16-bit form (0xFF, 0xFFFE, then a
    // counted length of UTF-16 units) is read too.
    void WriteText(const std::wstring& text);
    std::wstring ReadText();

    // Position of the next byte to load (a reader may go back to it).
    std::size_t position() const { return m_at; }
    void seek(std::size_t position);
    std::size_t remaining() const { return m_in.size() - m_at; }

private:
    void needLoading() const;
    void needStoring() const;
    std::uint64_t readLittleEndian(std::size_t size);
    void writeLittleEndian(std::uint64_t value, std::size_t size);
    std::size_t readTextLength();

    bool m_storing;
    std::string m_out;
    std::string_view m_in;
    std::size_t m_at = 0;
};
