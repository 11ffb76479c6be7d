#include "reporter/ArchiveRecords.h"

#include "platform/core/TextConv.h"
#include "reporter/SiteStatistics.h"
#include "reporter/StartupParms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const bool g_registered = [] {
    CArchiveClasses::Register("CSiteStatistics", 1, [] { return std::make_unique<CSiteStatistics>(); });
    CArchiveClasses::Register("CMenuItem", 1, [] { return std::make_unique<CMenuItem>(); });
    CArchiveClasses::Register("CMenuItemsArray", 1, [] { return std::make_unique<CMenuItemsArray>(); });
    CArchiveClasses::Register("CComponentMenu", 1, [] { return std::make_unique<CComponentMenu>(); });
    CArchiveClasses::Register("CComponentMenuArray", 1, [] { return std::make_unique<CComponentMenuArray>(); });
    CArchiveClasses::Register("CHTTPRequestData", 1, [] { return std::make_unique<CHTTPRequestData>(); });
    CArchiveClasses::Register("CActivePageNode", 1, [] { return std::make_unique<CActivePageNode>(); });
    return true;
}();

// The record's bytes written and read in order.
class Packer
{
public:
    explicit Packer(std::string& bytes) : m_bytes(bytes) {}
    void Put(std::uint64_t value, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            m_bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    void Put(double value)
    {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Put(bits, 8);
    }
    template <std::size_t N>
    void Put(const std::array<char, N>& text)
    {
        m_bytes.append(text.data(), N);
    }

private:
    std::string& m_bytes;
};

class Unpacker
{
public:
    explicit Unpacker(const std::string& bytes) : m_bytes(bytes) {}
    std::uint64_t Get(std::size_t size)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(m_bytes[m_at + i])) << (8 * i);
        m_at += size;
        return value;
    }
    double GetDouble()
    {
        const std::uint64_t bits = Get(8);
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    template <std::size_t N>
    void Get(std::array<char, N>& text)
    {
        std::memcpy(text.data(), m_bytes.data() + m_at, N);
        m_at += N;
    }

private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
};

template <class F>
void EachCount(TSiteCounts& c, F f)
{
    for (ULONG* count : {&c.m_all_files, &c.m_assertions, &c.m_failed_assertions, &c.m_global_assertions,
                         &c.m_failed_global_assertions, &c.m_pages_with_failed_global_Sentrels, &c.m_internal,
                         &c.m_external, &c.m_broken_internal, &c.m_broken_external, &c.m_broken_links,
                         &c.m_broken_anchors, &c.m_pages_with_broken_links, &c.m_pages_with_broken_anchors,
                         &c.m_not_verified, &c.m_pages_with_forms, &c.m_pages_with_frames, &c.m_pages_with_java,
                         &c.m_pages_with_java_script, &c.m_pages_with_vbscript, &c.m_pages_with_activex,
                         &c.m_pages_with_activecontent})
        f(*count);
}

void Exchange(CArchive& archive, std::int32_t& value)
{
    if (archive.IsStoring())
        archive.WriteInt32(value);
    else
        value = archive.ReadInt32();
}

void Exchange(CArchive& archive, std::int16_t& value)
{
    if (archive.IsStoring()) {
        const auto bits = static_cast<std::uint16_t>(value);
        archive.WriteBytes(std::string{static_cast<char>(bits & 0xFF), static_cast<char>(bits >> 8)});
    } else {
        const std::string bytes = archive.ReadBytes(2);
        value = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[0]) |
                                          (static_cast<unsigned char>(bytes[1]) << 8));
    }
}

void Exchange(CArchive& archive, CStdStr& text)
{
    if (archive.IsStoring())
        archive.WriteText(text);
    else
        text = archive.ReadText();
}

// An element count as the arrays write it (a 32-bit int); a negative one or
// one larger than the bytes left could hold is a damaged archive.
std::size_t ReadElementCount(CArchive& archive)
{
    const std::int32_t count = archive.ReadInt32();
    if (count < 0 || static_cast<std::size_t>(count) > archive.remaining())
        throw CArchiveException(CArchiveException::endOfFile, "The archive's element count is damaged.");
    return static_cast<std::size_t>(count);
}

// The count (an int), then each element.
template <class T>
void ExchangeArray(CArchive& archive, std::vector<T>& elements)
{
    if (archive.IsStoring()) {
        archive.WriteInt32(static_cast<std::int32_t>(elements.size()));
    } else {
        elements.clear();
        elements.resize(ReadElementCount(archive));
    }
    for (T& element : elements)
        element.Serialize(archive);
}

}  // namespace

std::string CSiteStatistics::Pack(const TSiteCounts& counts)
{
    std::string bytes;
    bytes.reserve(kRecordSize);
    Packer out(bytes);
    TSiteCounts c = counts;
    EachCount(c, [&](ULONG& count) { out.Put(count, 4); });
    out.Put(c.m_scan_start_time);
    out.Put(c.m_scan_end_time);
    out.Put(static_cast<std::uint64_t>(c.m_size_of_site), 8);
    out.Put(static_cast<std::uint32_t>(c.m_num_levels), 4);
    out.Put(static_cast<std::uint32_t>(c.m_scan_status), 4);
    out.Put(c.m_server_type);
    for (LONG kind : c.m_kinds)
        out.Put(static_cast<std::uint32_t>(kind), 4);
    out.Put(c.m_status_string);
    return bytes;
}

TSiteCounts CSiteStatistics::Unpack(const std::string& bytes)
{
    TSiteCounts c;
    Unpacker in(bytes);
    EachCount(c, [&](ULONG& count) { count = static_cast<ULONG>(in.Get(4)); });
    c.m_scan_start_time = in.GetDouble();
    c.m_scan_end_time = in.GetDouble();
    c.m_size_of_site = static_cast<LONGLONG>(in.Get(8));
    c.m_num_levels = static_cast<LONG>(in.Get(4));
    c.m_scan_status = static_cast<LONG>(in.Get(4));
    in.Get(c.m_server_type);
    for (LONG& kind : c.m_kinds)
        kind = static_cast<LONG>(in.Get(4));
    in.Get(c.m_status_string);
    return c;
}

CStdStr CSiteStatistics::DateText(double automationDate)
{
    if (automationDate == 0)
        return {};
    // The calendar's range: the years 100 to 9999.
    if (!std::isfinite(automationDate) || automationDate < -657434.0 || automationDate >= 2958466.0)
        return L"Invalid DateTime";
    return ScanTimeText(automationDate);
}

void CSiteStatistics::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteBytes(Pack(m_counts));
        return;
    }
    m_counts = Unpack(archive.ReadBytes(kRecordSize));
    m_strStartTime = DateText(m_counts.m_scan_start_time);
    m_strEndTime = DateText(m_counts.m_scan_end_time);
    const auto& type = m_counts.m_server_type;
    m_strServerType = kirva::AnsiToWide(std::string(type.data(), strnlen(type.data(), type.size())));
}

void CMenuItem::Serialize(CArchive& archive)
{
    Exchange(archive, m_nId);
    Exchange(archive, m_strText);
}

void CMenuItemsArray::Serialize(CArchive& archive) { ExchangeArray(archive, m_items); }

void CComponentMenu::Serialize(CArchive& archive)
{
    Exchange(archive, m_strName);
    Exchange(archive, m_nId);
    m_items.Serialize(archive);
}

void CComponentMenuArray::Serialize(CArchive& archive)
{
    Exchange(archive, m_nId);
    ExchangeArray(archive, m_menus);
}

void CHTTPRequestData::Serialize(CArchive& archive)
{
    Exchange(archive, m_nFirst);
    for (auto group = m_groups.rbegin(); group != m_groups.rend(); ++group) {
        Exchange(archive, group->value);
        for (std::int16_t& part : group->parts)
            Exchange(archive, part);
    }
    if (archive.IsStoring() || CStartupParms::SiteMapVersion() >= 5)
        Exchange(archive, m_nLast);
}

void CActivePageNode::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteCount(static_cast<std::uint32_t>(m_texts.size()));
        for (const CStdStr& text : m_texts)
            archive.WriteText(text);
        archive.WriteInt32(m_nValue);
        return;
    }
    const std::uint32_t count = archive.ReadCount();
    if (count > archive.remaining())
        throw CArchiveException(CArchiveException::endOfFile, "The archive's element count is damaged.");
    const bool oldPaths = CStartupParms::SiteMapVersion() < 3;
    m_texts.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        CStdStr text = archive.ReadText();
        if (oldPaths)
            std::replace(text.begin(), text.end(), L'\\', L'/');
        m_texts.push_back(std::move(text));
    }
    m_nValue = archive.ReadInt32();
}
