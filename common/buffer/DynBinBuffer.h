// CDynBinBuffer: the system's growable byte buffer. Two zero bytes always
// follow the data, so text in it can be used in place as a zero-terminated
// narrow or UTF-16 string. It also serialises values, strings and string
// containers, loads and saves whole files through a file I/O object, and
// converts its text between the ANSI code page and UTF-16.
#pragma once

#include "common/fileio/base_transform_io.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CDynBinBuffer
{
public:
    enum ConversionType { kAnsiToUnicode = 0, kUnicodeToAnsi = 1 };

    explicit CDynBinBuffer(DWORD initialCapacity = 0);
    // Copies capacity, size and bytes; the copy has no file I/O object.
    CDynBinBuffer(const CDynBinBuffer& other);
    CDynBinBuffer& operator=(const CDynBinBuffer& other)
    {
        assign(other);
        return *this;
    }
    virtual ~CDynBinBuffer();

    void assign(const CDynBinBuffer& other);
    void release();
    // Exchanges everything, the file I/O object and its ownership included.
    void swap(CDynBinBuffer& other) noexcept;
    // Exchanges the bytes alone (memory, size, capacity and read position):
    // each buffer keeps its file I/O object.
    void swapBytes(CDynBinBuffer& other) noexcept;

    // Pointer to the byte at pos, which becomes the read position; pos 0 is
    // always accepted, any other must lie inside the data.
    BYTE* buffer(DWORD pos);
    BYTE* data() const { return m_pBuffer.get(); }
    DWORD size() const { return m_size; }
    DWORD capacity() const { return m_capacity; }
    void terminate()
    {
        if (m_pBuffer) {
            m_pBuffer[m_size] = 0;
            m_pBuffer[m_size + 1] = 0;
        }
    }

    void append(const void* bytes, DWORD count);
    // Little-endian. A node writes a dozen or more of them: written here while
    // they fit.
    void appendDWord(DWORD value)
    {
        if (m_capacity - m_size < 4)
            return appendDWordGrowing(value);
        BYTE* out = m_pBuffer.get() + m_size;
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<BYTE>(value >> (8 * i));
        m_size += 4;
        terminate();
    }
    // UTF-16 units and one zero unit.
    void appendString(const std::wstring& text);
    // One UTF-16 unit (the tag trees write one or two for every element).
    void appendUnit(char16_t unit)
    {
        if (m_size + 2 > m_capacity)
            return appendUnitGrowing(unit);
        m_pBuffer[m_size] = static_cast<BYTE>(unit & 0xFF);
        m_pBuffer[m_size + 1] = static_cast<BYTE>(unit >> 8);
        m_size += 2;
        terminate();
    }
    // The unit, then the text as appendString writes it (a record of the tag
    // trees' binary form). Most texts of a tree are a few characters (numbers
    // and flags): those are written here.
    void appendTaggedString(char16_t tag, std::wstring_view text)
    {
        constexpr std::size_t kShortText = 8;
        const std::size_t n = text.size();
        if (n > kShortText || static_cast<std::uint64_t>(m_size) + 2 * n + 4 > m_capacity)
            return appendText(&tag, text);
        char32_t all = 0;
        for (wchar_t c : text)
            all |= static_cast<char32_t>(c);
        if (all >= 0x10000)
            return appendText(&tag, text);
        BYTE* out = m_pBuffer.get() + m_size;
        out[0] = static_cast<BYTE>(tag & 0xFF);
        out[1] = static_cast<BYTE>(tag >> 8);
        for (std::size_t i = 0; i < n; ++i) {
            out[2 + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
            out[3 + 2 * i] = static_cast<BYTE>((text[i] >> 8) & 0xFF);
        }
        out[2 + 2 * n] = 0;
        out[3 + 2 * n] = 0;
        m_size += static_cast<DWORD>(2 * n + 4);
        terminate();
    }
    // The unit, the UTF-16LE units as they stand and a zero unit: the same
    // record for a text encoded once beforehand (the trees' shared names).
    void appendTaggedUnits(char16_t tag, std::string_view units)
    {
        if (static_cast<std::uint64_t>(m_size) + units.size() + 4 > m_capacity)
            return appendTaggedUnitsGrowing(tag, units);
        BYTE* out = m_pBuffer.get() + m_size;
        out[0] = static_cast<BYTE>(tag & 0xFF);
        out[1] = static_cast<BYTE>(tag >> 8);
        std::memcpy(out + 2, units.data(), units.size());
        m_size += static_cast<DWORD>(units.size()) + 2;
        m_pBuffer[m_size] = 0;
        m_pBuffer[m_size + 1] = 0;
        m_size += 2;
        terminate();
    }
    // A 32-bit count, then the strings (for maps: key, then value).
    void appendStringVector(const std::vector<CStdStr>& strings);
    void appendStringSet(const std::set<CStdStr>& strings);
    void appendStringMap(const std::map<CStdStr, CStdStr>& strings);
    void appendStringMap(const std::multimap<CStdStr, CStdStr>& strings);

    void reserve(DWORD capacity, bool exact = false);
    void setSize(DWORD size);

    bool seek(DWORD pos);
    // fread over the data: whole elements from the read position on.
    std::size_t read(void* destination, std::size_t elementSize, std::size_t count);
    std::size_t readDWord(DWORD& out) { return read(&out, 4, 1); }
    void readString(CStdStr& out);
    // The same text as its UTF-16 units, as stored (no wide copy is made).
    void readUnits(std::u16string& out);
    // Each container reader returns the bytes its strings took.
    DWORD readStringVector(std::vector<CStdStr>& out);
    DWORD readStringSet(std::set<CStdStr>& out);
    DWORD readStringMap(std::map<CStdStr, CStdStr>& out);
    DWORD readStringMultimap(std::multimap<CStdStr, CStdStr>& out);

    // Hands the block (capacity + 2 bytes, from operator new[]) to the caller.
    BYTE* detach(DWORD* capacityOut = nullptr, DWORD* sizeOut = nullptr);
    // Takes a block of blockSize bytes (the two extra bytes included) from the
    // caller's variable, which is set to null.
    void attach(BYTE*& block, DWORD blockSize, DWORD size);

    void setFileIO(base_transform_io* io, bool owns);
    bool loadFromFile(const wchar_t* path);
    // Replaces the file whole (SaveFileAtomically); withMark writes the
    // UTF-16 little-endian byte-order mark FF FE first.
    bool saveToFile(const wchar_t* path, bool withMark);
    bool writeToStream(std::FILE* stream) const;
    // Reads into the block; never beyond the capacity the caller reserved.
    std::size_t readFromStream(std::size_t elementSize, std::size_t count, std::FILE* stream);

    // The platform test with the given flags (in: tests, out: their signs).
    bool isTextUnicode(int& flags) const;
    // The buffer's Unicode test: statistics, then the byte-order mark.
    bool isUnicodeText() const;
    void toString(CStdStr& out);
    // Converts the data in place (how is a ConversionType).
    bool consvert(int how);
    // 0 converted, 1 invalid code page, 2 retried with the ANSI code page,
    // 4 insufficient buffer; out is empty after 1 and 4 and after failures.
    int dupStrFromCharsetToWString(CStdStr& out, UINT codePage, UINT fallbackCodePage);

private:
    void reallocate(DWORD capacity);
    // Room for count more bytes, grown as append grows; bad_alloc beyond the limit.
    void makeRoom(DWORD count);
    void appendUnitGrowing(char16_t unit);
    void appendDWordGrowing(DWORD value);
    void appendTaggedUnitsGrowing(char16_t tag, std::string_view units);
    // Encodes the text behind the data, after the tag unit when there is one.
    void appendText(const char16_t* tag, std::wstring_view text);
    void adopt(std::unique_ptr<BYTE[]> block, DWORD capacity, DWORD size);
    base_transform_io& fileIO(std::unique_ptr<base_transform_io>& temporary);
    std::string_view bytes() const { return {reinterpret_cast<const char*>(m_pBuffer.get()), m_size}; }
    DWORD remaining() const { return m_cursor < m_size ? m_size - m_cursor : 0; }
    // Where the text at the read position ends (its zero unit, or the end of the data).
    DWORD textEnd() const;
    // The read position behind the text that ends there.
    void passText(DWORD end);
    DWORD readCount();
    template <class Container>
    void appendStrings(const Container& strings);
    template <class Insert>
    DWORD readStrings(DWORD count, Insert insert);
    template <class Map>
    DWORD readStringPairs(Map& out);

    base_transform_io* m_fileIO = nullptr;
    std::unique_ptr<base_transform_io> m_ownedFileIO;  // m_fileIO when the buffer owns it
    std::unique_ptr<BYTE[]> m_pBuffer;
    DWORD m_cursor = 0;  // read position, an offset into the data
    DWORD m_capacity = 0;
    DWORD m_size = 0;
};
