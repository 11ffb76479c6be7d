#include "common/buffer/DynBinBuffer.h"

#include "common/fileio/AtomicSave.h"
#include "common/fileio/FileIO.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextUnicode.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

using namespace kirva::codepage;

namespace {

constexpr DWORD kMinimumGrowth = 64;
constexpr DWORD kMaxCapacity = std::numeric_limits<DWORD>::max() - 2;
constexpr DWORD kConversionCategory = 4;  // G-03

CStdStr FlagNames(int flags)
{
    static constexpr std::pair<int, const wchar_t*> kNames[] = {
        {IS_TEXT_UNICODE_ASCII16, L"IS_TEXT_UNICODE_ASCII16|"},
        {IS_TEXT_UNICODE_REVERSE_ASCII16, L"IS_TEXT_UNICODE_REVERSE_ASCII16|"},
        {IS_TEXT_UNICODE_STATISTICS, L"IS_TEXT_UNICODE_STATISTICS|"},
        {IS_TEXT_UNICODE_REVERSE_STATISTICS, L"IS_TEXT_UNICODE_REVERSE_STATISTICS|"},
        {IS_TEXT_UNICODE_CONTROLS, L"IS_TEXT_UNICODE_CONTROLS|"},
        {IS_TEXT_UNICODE_REVERSE_CONTROLS, L"IS_TEXT_UNICODE_REVERSE_CONTROLS|"},
        {IS_TEXT_UNICODE_SIGNATURE, L"IS_TEXT_UNICODE_SIGNATURE|"},
        {IS_TEXT_UNICODE_REVERSE_SIGNATURE, L"IS_TEXT_UNICODE_REVERSE_SIGNATURE|"},
        {IS_TEXT_UNICODE_ILLEGAL_CHARS, L"IS_TEXT_UNICODE_ILLEGAL_CHARS|"},
        {IS_TEXT_UNICODE_ODD_LENGTH, L"IS_TEXT_UNICODE_ODD_LENGTH|"},
        {IS_TEXT_UNICODE_NULL_BYTES, L"IS_TEXT_UNICODE_NULL_BYTES|"},
    };
    CStdStr names;
    for (const auto& [flag, name] : kNames)
        if (flags & flag)
            names += name;
    return names;
}

CStdStr SystemText(DWORD error) { return CKirvaRunTime::Win32ErrorText(error); }

// Flagless code pages refuse any flag, so they are asked without one.
DWORD FlagsFor(UINT codePage) { return IsFlaglessCodePage(codePage) ? 0 : MB_USEGLYPHCHARS; }

std::unique_ptr<BYTE[]> NewBlock(DWORD capacity)
{
    auto block = std::make_unique_for_overwrite<BYTE[]>(static_cast<std::size_t>(capacity) + 2);
    block[capacity] = 0;
    block[capacity + 1] = 0;
    return block;
}

}  // namespace

CDynBinBuffer::CDynBinBuffer(DWORD initialCapacity)
{
    if (initialCapacity > 0)
        reallocate(initialCapacity);
}

CDynBinBuffer::CDynBinBuffer(const CDynBinBuffer& other)
{
    if (other.m_pBuffer) {
        reallocate(other.m_capacity);
        std::memcpy(m_pBuffer.get(), other.m_pBuffer.get(), other.m_size);
        m_size = other.m_size;
        terminate();
    }
}

CDynBinBuffer::~CDynBinBuffer() = default;

void CDynBinBuffer::assign(const CDynBinBuffer& other)
{
    CDynBinBuffer copy(other);
    swap(copy);
}

void CDynBinBuffer::release()
{
    m_pBuffer.reset();
    m_size = m_capacity = m_cursor = 0;
}

void CDynBinBuffer::swap(CDynBinBuffer& other) noexcept
{
    std::swap(m_fileIO, other.m_fileIO);
    std::swap(m_ownedFileIO, other.m_ownedFileIO);
    swapBytes(other);
}

void CDynBinBuffer::swapBytes(CDynBinBuffer& other) noexcept
{
    std::swap(m_pBuffer, other.m_pBuffer);
    std::swap(m_cursor, other.m_cursor);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_size, other.m_size);
}

BYTE* CDynBinBuffer::buffer(DWORD pos)
{
    if (pos != 0 && pos >= m_size) {
        CKirvaRunTime::Error(L"CDynBinBuffer::buffer(%d) - Incorrect position requested", pos);
        return nullptr;
    }
    m_cursor = pos;
    return m_pBuffer ? m_pBuffer.get() + pos : nullptr;
}

void CDynBinBuffer::reallocate(DWORD capacity)
{
    auto block = NewBlock(capacity);
    const bool keep = m_pBuffer && m_size > 0 && m_size <= capacity;
    if (keep)
        std::memcpy(block.get(), m_pBuffer.get(), m_size);
    m_pBuffer = std::move(block);
    m_capacity = capacity;
    if (!keep)
        m_size = 0;
    terminate();
}

void CDynBinBuffer::append(const void* bytes, DWORD count)
{
    if (!bytes) {
        CKirvaRunTime::Error(L"Invalid parameters passed in to CDynBinBuffer::append()\npBuff = %p\nsize = %d", bytes,
                             count);
        return;
    }
    if (count == 0)
        return;
    try {
        makeRoom(count);
        std::memcpy(m_pBuffer.get() + m_size, bytes, count);
        m_size += count;
        terminate();
    } catch (const std::bad_alloc&) {
        CKirvaRunTime::Error(L"CDynBinBuffer::append(): out of memory.");
        throw;
    } catch (...) {
        CKirvaRunTime::Error(L"Exception caught in CDynBinBuffer::append()\nm_size = %u\nm_capacity = %u\nm_pBuffer = %u\nm_pCursor",
                             m_size, m_capacity, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_pBuffer.get())));
        throw;
    }
}

void CDynBinBuffer::makeRoom(DWORD count)
{
    if (count > kMaxCapacity - m_size)
        throw std::bad_alloc();
    if (m_size + count > m_capacity) {
        // Half again the capacity plus half the request, 64 bytes at least.
        const std::uint64_t need = static_cast<std::uint64_t>(m_capacity) + count;
        const std::uint64_t grown = need < kMinimumGrowth ? kMinimumGrowth : need / 2 * 3;
        reallocate(static_cast<DWORD>(std::min<std::uint64_t>(grown, kMaxCapacity)));
    }
}

void CDynBinBuffer::appendDWordGrowing(DWORD value)
{
    BYTE bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    append(bytes, 4);
}

void CDynBinBuffer::appendString(const std::wstring& text) { appendText(nullptr, text); }


void CDynBinBuffer::appendUnitGrowing(char16_t unit)
{
    const BYTE bytes[2] = {static_cast<BYTE>(unit & 0xFF), static_cast<BYTE>(unit >> 8)};
    append(bytes, 2);
}

void CDynBinBuffer::appendTaggedUnitsGrowing(char16_t tag, std::string_view units)
{
    if (units.size() > kMaxCapacity - 4)
        throw std::bad_alloc();
    const auto count = static_cast<DWORD>(units.size() + 4);
    try {
        makeRoom(count);
    } catch (const std::bad_alloc&) {
        CKirvaRunTime::Error(L"CDynBinBuffer::append(): out of memory.");
        throw;
    }
    appendTaggedUnits(tag, units);
}

void CDynBinBuffer::appendText(const char16_t* tag, std::wstring_view text)
{
    // Encoded straight behind the data (UTF-16LE as WideToUtf16LE gives it,
    // then a zero unit). Trees write every name and text this way, so the
    // common case of a text without supplementary characters is sized once
    // and narrowed in one pass; a text with some is measured and written
    // again.
    const auto roomFor = [this](std::uint64_t bytes) {
        try {
            makeRoom(bytes > kMaxCapacity ? kMaxCapacity : static_cast<DWORD>(bytes));
        } catch (const std::bad_alloc&) {
            CKirvaRunTime::Error(L"CDynBinBuffer::append(): out of memory.");
            throw;
        }
        return m_pBuffer.get() + m_size;
    };
    const auto put = [](BYTE* out, char32_t unit) {
        out[0] = static_cast<BYTE>(unit & 0xFF);
        out[1] = static_cast<BYTE>((unit >> 8) & 0xFF);
    };
    const std::size_t lead = tag ? 2 : 0;
    const std::size_t n = text.size();
    std::uint64_t bytes = lead + 2 + 2 * static_cast<std::uint64_t>(n);
    BYTE* out = m_size + bytes <= m_capacity ? m_pBuffer.get() + m_size : roomFor(bytes);
    if (tag)
        put(out, *tag);
    if (!kirva::NarrowToUtf16LE(text, out + lead)) {
        bytes = lead + 2 + 2 * static_cast<std::uint64_t>(kirva::Utf16Length(text));
        out = roomFor(bytes);  // the block may have moved: the tag is written again
        if (tag)
            put(out, *tag);
        out = kirva::WriteUtf16LE(text, out + lead);
    } else {
        out += lead + 2 * n;
    }
    put(out, 0);
    m_size += static_cast<DWORD>(bytes);
    terminate();
}

template <class Container>
void CDynBinBuffer::appendStrings(const Container& strings)
{
    appendDWord(static_cast<DWORD>(strings.size()));
    for (const auto& entry : strings) {
        if constexpr (requires { entry.second; }) {
            appendString(entry.first);
            appendString(entry.second);
        } else {
            appendString(entry);
        }
    }
}

void CDynBinBuffer::appendStringVector(const std::vector<CStdStr>& strings) { appendStrings(strings); }
void CDynBinBuffer::appendStringSet(const std::set<CStdStr>& strings) { appendStrings(strings); }
void CDynBinBuffer::appendStringMap(const std::map<CStdStr, CStdStr>& strings) { appendStrings(strings); }
void CDynBinBuffer::appendStringMap(const std::multimap<CStdStr, CStdStr>& strings) { appendStrings(strings); }

void CDynBinBuffer::reserve(DWORD capacity, bool exact)
{
    if (capacity <= m_capacity && !exact)
        return;
    if (exact && m_size > capacity)
        m_size = capacity;
    reallocate(capacity);
}

void CDynBinBuffer::setSize(DWORD size)
{
    if (size > m_capacity)
        reallocate(size);
    m_size = size;
    terminate();
}

bool CDynBinBuffer::seek(DWORD pos)
{
    if (pos > m_size)
        return false;
    m_cursor = pos;
    return true;
}

std::size_t CDynBinBuffer::read(void* destination, std::size_t elementSize, std::size_t count)
{
    if (elementSize == 0 || remaining() == 0 || !destination)
        return 0;
    const std::size_t elements = std::min(count, remaining() / elementSize);
    std::memcpy(destination, m_pBuffer.get() + m_cursor, elements * elementSize);
    m_cursor += static_cast<DWORD>(elements * elementSize);
    return elements;
}

void CDynBinBuffer::readString(CStdStr& out)
{
    const DWORD end = textEnd();
    kirva::Utf16LEToWide(m_pBuffer.get() + m_cursor, end - m_cursor, out);
    passText(end);
}

void CDynBinBuffer::readUnits(std::u16string& out)
{
    const DWORD end = textEnd();
    out.resize((end - m_cursor) / 2);
    const BYTE* at = m_pBuffer.get() + m_cursor;
    if constexpr (std::endian::native == std::endian::little)
    {
        if (!out.empty())
            std::memcpy(out.data(), at, 2 * out.size());
    }
    else
        for (char16_t& unit : out)
        {
            unit = static_cast<char16_t>(at[0] | at[1] << 8);
            at += 2;
        }
    passText(end);
}

DWORD CDynBinBuffer::textEnd() const
{
    const std::size_t units = m_cursor < m_size ? (m_size - m_cursor) / 2 : 0;
    if (units == 0)
        return m_cursor;
    return m_cursor + static_cast<DWORD>(2 * kirva::Utf16LEUnitsBeforeZero(m_pBuffer.get() + m_cursor, units));
}

void CDynBinBuffer::passText(DWORD end)
{
    // Behind the terminator, or where the units ran out.
    const bool terminated = end + 1 < m_size;
    m_cursor = std::min(terminated ? end + 2 : end, m_size);
}

DWORD CDynBinBuffer::readCount()
{
    DWORD count = 0;
    if (remaining() < 4)
        return 0;
    readDWord(count);
    // Every string takes two bytes at least: a larger count is not ours.
    return std::min(count, remaining() / 2);
}

template <class Insert>
DWORD CDynBinBuffer::readStrings(DWORD count, Insert insert)
{
    const DWORD start = m_cursor;
    for (DWORD i = 0; i < count && remaining() > 0; ++i)
        insert(i);
    return m_cursor - start;
}

DWORD CDynBinBuffer::readStringVector(std::vector<CStdStr>& out)
{
    out.resize(readCount());
    return readStrings(static_cast<DWORD>(out.size()), [&](DWORD i) { readString(out[i]); });
}

DWORD CDynBinBuffer::readStringSet(std::set<CStdStr>& out)
{
    return readStrings(readCount(), [&](DWORD) {
        CStdStr text;
        readString(text);
        out.insert(std::move(text));
    });
}

template <class Map>
DWORD CDynBinBuffer::readStringPairs(Map& out)
{
    return readStrings(readCount(), [&](DWORD) {
        CStdStr key, value;
        readString(key);
        readString(value);
        out.emplace(std::move(key), std::move(value));
    });
}

DWORD CDynBinBuffer::readStringMap(std::map<CStdStr, CStdStr>& out) { return readStringPairs(out); }
DWORD CDynBinBuffer::readStringMultimap(std::multimap<CStdStr, CStdStr>& out) { return readStringPairs(out); }

BYTE* CDynBinBuffer::detach(DWORD* capacityOut, DWORD* sizeOut)
{
    if (capacityOut)
        *capacityOut = m_capacity;
    if (sizeOut)
        *sizeOut = m_size;
    BYTE* block = m_pBuffer.release();
    m_size = m_capacity = m_cursor = 0;
    return block;
}

void CDynBinBuffer::adopt(std::unique_ptr<BYTE[]> block, DWORD capacity, DWORD size)
{
    m_pBuffer = std::move(block);
    m_capacity = capacity;
    m_cursor = 0;
    m_pBuffer[capacity] = 0;
    m_pBuffer[capacity + 1] = 0;
    m_size = size;
    terminate();
}

void CDynBinBuffer::attach(BYTE*& block, DWORD blockSize, DWORD size)
{
    // A block shorter than its two zero bytes, or data said to run past the
    // block, would be read out of bounds.
    if (!block || blockSize < 2 || size > blockSize) {
        CKirvaRunTime::Error(L"Invalid parameters passed in to CDynBinBuffer::attach()\npBuff = %p\ncapacity = %d",
                             static_cast<const void*>(block), blockSize);
        return;
    }
    std::unique_ptr<BYTE[]> taken(block);
    block = nullptr;
    release();
    if (size > blockSize - 2)
        append(taken.get(), size);
    else
        adopt(std::move(taken), blockSize - 2, size);
}

void CDynBinBuffer::setFileIO(base_transform_io* io, bool owns)
{
    if (owns) {
        if (m_ownedFileIO.get() != io)
            m_ownedFileIO.reset(io);
    } else if (m_ownedFileIO.get() == io) {
        m_ownedFileIO.release();
    } else {
        m_ownedFileIO.reset();
    }
    m_fileIO = io;
}

base_transform_io& CDynBinBuffer::fileIO(std::unique_ptr<base_transform_io>& temporary)
{
    if (m_fileIO)
        return *m_fileIO;
    temporary = std::make_unique<CFileIO>();
    return *temporary;
}

bool CDynBinBuffer::loadFromFile(const wchar_t* path)
{
    std::unique_ptr<base_transform_io> temporary;
    base_transform_io& io = fileIO(temporary);
    if (!io.fopen_(path, L"rb"))
        return false;
    const std::int32_t length = io.filelength_();
    if (length < 0) {
        io.fclose_();
        return false;
    }
    const DWORD wanted = static_cast<DWORD>(length);
    if (!m_pBuffer || m_capacity < wanted) {
        m_size = 0;
        reallocate(std::max(m_capacity, wanted));
    }
    const std::size_t got = io.fread_(m_pBuffer.get(), 1, wanted);
    m_size = static_cast<DWORD>(got);
    m_cursor = 0;
    terminate();
    io.fclose_();
    return got == wanted;
}

bool CDynBinBuffer::saveToFile(const wchar_t* path, bool withMark)
{
    static constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};
    std::unique_ptr<base_transform_io> temporary;
    return SaveFileAtomically(fileIO(temporary), path, [&](base_transform_io& io) {
        const bool marked = !withMark || io.fwrite_(kByteOrderMark, 2, 1) == 1;
        return marked && (m_size == 0 || io.fwrite_(m_pBuffer.get(), 1, m_size) == m_size);
    });
}

bool CDynBinBuffer::writeToStream(std::FILE* stream) const
{
    if (!stream)
        return false;
    return m_size == 0 || std::fwrite(m_pBuffer.get(), 1, m_size, stream) == m_size;
}

std::size_t CDynBinBuffer::readFromStream(std::size_t elementSize, std::size_t count, std::FILE* stream)
{
    if (!stream || !m_pBuffer || elementSize == 0)
        return 0;
    const std::size_t elements = std::fread(m_pBuffer.get(), elementSize, std::min(count, m_capacity / elementSize), stream);
    m_size = static_cast<DWORD>(elements * elementSize);
    m_cursor = 0;
    terminate();
    return elements;
}

bool CDynBinBuffer::isTextUnicode(int& flags) const
{
    const bool traced = CKirvaRunTime::IsEnabled(1, kirva::log::TRACE);
    if (traced)
        CKirvaRunTime::Group1Trace(L"Calling IsTextUnicode() with flags:\n%s", FlagNames(flags));
    const bool unicode = IsTextUnicode(m_pBuffer.get(), static_cast<int>(std::min<DWORD>(m_size, 0x7FFFFFFF)), &flags);
    if (traced)
        CKirvaRunTime::Group1Trace(L"IsTextUnicode() returned %d and returned flags:\n%s", unicode ? 1 : 0,
                                   FlagNames(flags));
    return unicode;
}

bool CDynBinBuffer::isUnicodeText() const
{
    int flags = IS_TEXT_UNICODE_STATISTICS;
    if (isTextUnicode(flags))
        return true;
    flags = IS_TEXT_UNICODE_SIGNATURE;
    return isTextUnicode(flags);
}

void CDynBinBuffer::toString(CStdStr& out)
{
    terminate();
    out.clear();
    if (!m_pBuffer)
        return;
    if (isUnicodeText()) {
        DWORD units = 0;
        while (units * 2 + 1 < m_size && (m_pBuffer[units * 2] | m_pBuffer[units * 2 + 1]) != 0)
            ++units;
        out = kirva::Utf16LEToWide(m_pBuffer.get(), units * 2);
    } else {
        AssignAnsiToWide(out, reinterpret_cast<const char*>(m_pBuffer.get()));
    }
}

bool CDynBinBuffer::consvert(int how)
{
    const bool unicode = isUnicodeText();
    if (how == kAnsiToUnicode && !unicode) {
        std::wstring text;
        const DWORD error = MultiByteToWide(CP_ACP, MB_PRECOMPOSED | MB_USEGLYPHCHARS, bytes(), text, m_size);
        if (error != ERROR_SUCCESS) {
            CKirvaRunTime::Error(L"MultiByteToWideChar() failed:\n%s", SystemText(error));
            return false;
        }
        const std::string units = kirva::WideToUtf16LE(text);
        auto block = NewBlock(m_size * 2 + 2);
        std::memcpy(block.get(), units.data(), units.size());
        adopt(std::move(block), m_size * 2 + 2, static_cast<DWORD>(units.size()));
        return true;
    }
    if (how == kUnicodeToAnsi && unicode) {
        // The ANSI code page is UTF-8: up to three bytes for each UTF-16 unit.
        const DWORD characters = m_size / 2;
        std::string narrow;
        const DWORD error = WideToMultiByte(CP_ACP, WC_COMPOSITECHECK, kirva::Utf16LEToWide(m_pBuffer.get(), characters * 2),
                                            narrow, static_cast<std::size_t>(characters) * 3);
        if (error != ERROR_SUCCESS) {
            CKirvaRunTime::Error(L"WideCharToMultiByte() failed:\n%s", SystemText(error));
            return false;
        }
        auto block = NewBlock(static_cast<DWORD>(narrow.size()));
        std::memcpy(block.get(), narrow.data(), narrow.size());
        adopt(std::move(block), static_cast<DWORD>(narrow.size()), static_cast<DWORD>(narrow.size()));
        return true;
    }
    const wchar_t* name = how == kAnsiToUnicode ? L"kAnsiToUnicode" : how == kUnicodeToAnsi ? L"kUnicodeToAnsi" : L"Unknown";
    CKirvaRunTime::Error(L"CDynBinBuffer::consvert() - Invalid conversion request:\nhow = %s(%d)\nbuffer is %s", name, how,
                         unicode ? L"UNICODE" : L"ANSI");
    return false;
}

int CDynBinBuffer::dupStrFromCharsetToWString(CStdStr& out, UINT codePage, UINT fallbackCodePage)
{
    out.clear();
    // Nothing to convert is no error (the platform call would refuse it).
    if (m_size == 0)
        return 0;
    const std::size_t room = static_cast<std::size_t>(m_size) * 2;
    std::wstring text;
    DWORD error = ERROR_SUCCESS;
    for (UINT page : {codePage, fallbackCodePage}) {
        if (page == 0)
            continue;
        error = MultiByteToWide(page, FlagsFor(page), bytes(), text, room);
        if (error == ERROR_SUCCESS) {
            // As a std::wstring, so that the text moves (CStdStr's assignment copies it).
            static_cast<std::wstring&>(out) = std::move(text);
            return 0;
        }
    }
    switch (error) {
    case ERROR_NO_UNICODE_TRANSLATION:
        CKirvaRunTime::Error(L"Error in dupStrFromCharsetToWString()\n%s", SystemText(error));
        return 0;
    case ERROR_INSUFFICIENT_BUFFER:
        CKirvaRunTime::Error(L"Error in dupStrFromCharsetToWString()\n%s", SystemText(error));
        return 4;
    case ERROR_INVALID_FLAGS:
        CKirvaRunTime::Error(L"Invalid code page provided to dupStrFromCharsetToWString()\n%s", SystemText(error));
        return 1;
    case ERROR_INVALID_PARAMETER:
        CKirvaRunTime::Warning(kConversionCategory,
                               L"dupStrFromCharsetToWString() - Conversion to unicode failed.  Trying again using CP_ACP.\n%s",
                               SystemText(error));
        error = MultiByteToWide(CP_ACP, MB_USEGLYPHCHARS, bytes(), text, room);
        if (error == ERROR_SUCCESS)
            static_cast<std::wstring&>(out) = std::move(text);
        else
            CKirvaRunTime::Error(L"Attempt at recovering conversion using CP_ACP failed\n%s.", SystemText(error));
        return 2;
    default:
        return 0;
    }
}
