#include "platform/archive/Archive.h"

#include "platform/core/TextConv.h"

#include <cstdint>

CArchive::CArchive() : m_storing(true) {}

CArchive::CArchive(std::string_view bytes) : m_storing(false), m_in(bytes) {}

void CArchive::needLoading() const
{
    if (m_storing)
        throw CArchiveException(CArchiveException::writeOnly, "The archive is storing; it cannot be read.");
}

void CArchive::needStoring() const
{
    if (!m_storing)
        throw CArchiveException(CArchiveException::readOnly, "The archive is loading; it cannot be written.");
}

std::uint64_t CArchive::readLittleEndian(std::size_t size)
{
    needLoading();
    if (remaining() < size)
        throw CArchiveException(CArchiveException::endOfFile, "Attempted to read past the end of the archive.");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint64_t(static_cast<unsigned char>(m_in[m_at + i])) << (8 * i);
    m_at += size;
    return value;
}

void CArchive::writeLittleEndian(std::uint64_t value, std::size_t size)
{
    needStoring();
    for (std::size_t i = 0; i < size; ++i)
        m_out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void CArchive::WriteInt32(std::int32_t value) { writeLittleEndian(static_cast<std::uint32_t>(value), 4); }

std::int32_t CArchive::ReadInt32() { return static_cast<std::int32_t>(readLittleEndian(4)); }

void CArchive::WriteCount(std::uint32_t count)
{
    if (count < 0xFFFF) {
        writeLittleEndian(count, 2);
    } else {
        writeLittleEndian(0xFFFF, 2);
        writeLittleEndian(count, 4);
    }
}

std::uint32_t CArchive::ReadCount()
{
    const auto count = static_cast<std::uint32_t>(readLittleEndian(2));
    return count != 0xFFFF ? count : static_cast<std::uint32_t>(readLittleEndian(4));
}

void CArchive::WriteBytes(std::string_view bytes)
{
    needStoring();
    m_out.append(bytes);
}

std::string CArchive::ReadBytes(std::size_t count)
{
    needLoading();
    if (remaining() < count)
        throw CArchiveException(CArchiveException::endOfFile, "Attempted to read past the end of the archive.");
    std::string bytes(m_in.substr(m_at, count));
    m_at += count;
    return bytes;
}

void CArchive::WriteText(const std::wstring& text)
{
    const std::string bytes = kirva::WideToAnsi(text);
    writeTextLength(bytes.size());
    WriteBytes(bytes);
}

void CArchive::WriteWideText(const std::wstring& text)
{
    const std::string units = kirva::WideToUtf16LE(text);
    writeLittleEndian(0xFF, 1);
    writeLittleEndian(0xFFFE, 2);
    writeTextLength(units.size() / 2);
    WriteBytes(units);
}

void CArchive::writeTextLength(std::size_t length)
{
    if (length < 0xFF) {
        writeLittleEndian(length, 1);
    } else if (length < 0xFFFE) {
        writeLittleEndian(0xFF, 1);
        writeLittleEndian(length, 2);
    } else {
        writeLittleEndian(0xFF, 1);
        writeLittleEndian(0xFFFF, 2);
        writeLittleEndian(length, 4);
    }
}

// The length of the next text; SIZE_MAX for the marker of the 16-bit form.
std::size_t CArchive::readTextLength()
{
    const auto first = readLittleEndian(1);
    if (first < 0xFF)
        return first;
    const auto second = readLittleEndian(2);
    if (second < 0xFFFE)
        return second;
    if (second == 0xFFFE)
        return SIZE_MAX;
    return readLittleEndian(4);
}

std::wstring CArchive::ReadText()
{
    std::size_t length = readTextLength();
    if (length != SIZE_MAX)
        return kirva::AnsiToWide(ReadBytes(length));
    // The 16-bit form: its length follows in the same counted form.
    length = readTextLength();
    if (length == SIZE_MAX || length > remaining() / 2)
        throw CArchiveException(CArchiveException::endOfFile, "Attempted to read past the end of the archive.");
    const std::string units = ReadBytes(length * 2);
    return kirva::Utf16LEToWide(units.data(), units.size());
}

void CArchive::seek(std::size_t position)
{
    needLoading();
    if (position > m_in.size())
        throw CArchiveException(CArchiveException::endOfFile, "Attempted to seek past the end of the archive.");
    m_at = position;
}
