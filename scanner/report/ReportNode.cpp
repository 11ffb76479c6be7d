#include "scanner/report/ReportNode.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <limits>
#include <utility>

namespace vt_reports {

namespace {

constexpr DWORD kCategoryBuffer = 8;

const wchar_t* const kColumnTitles[kFirstCustomColumn] = {
    L"Path",          L"File Name",        L"Extension",      L"HTTP Code",        L"Title",
    L"Author",        L"Background",       L"Size",           L"Last Modified",    L"Created",
    L"Total Size",    L"Links In Count",   L"Links Out Count", L"External Links",  L"Anchors In Count",
    L"Anchors Out Count", L"28.8 bps Speed", L"ISDN Speed",   L"T1 Speed",         L"Width",
    L"Height",        L"Sentrel Name",     L"Sentrel Type",   L"Sentrel Value",    L"Defect",
    L"Defect Info",   L"Redirection Location", L"Generator"};

DWORD ReadValue(CDynBinBuffer& buffer)
{
    DWORD value = 0;
    buffer.readDWord(value);
    return value;
}

CStdStr ReadText(CDynBinBuffer& buffer)
{
    CStdStr text;
    buffer.readString(text);
    return text;
}

// A text WriteText wrote, a copy of its own (the units as they are stored
// are those the wide text would convert to again).
SharedText ReadSingle(CDynBinBuffer& buffer)
{
    std::u16string units;
    buffer.readUnits(units);
    return SharedText::singleUtf16(units);
}

// A count of records that take at least minBytes each: never more than the
// buffer could hold, so a damaged count cannot make the reader allocate.
DWORD ReadCount(CDynBinBuffer& buffer, DWORD minBytes) { return std::min(ReadValue(buffer), buffer.size() / minBytes); }

// The text's units as appendString writes its wide form (which converts to
// these units again), and the zero unit. The units are little-endian here
// already: they are copied at once (a node's bytes are mostly link texts).
void WriteUnits(CDynBinBuffer& buffer, std::u16string_view units)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        if (!units.empty())
            buffer.append(units.data(), static_cast<DWORD>(units.size() * sizeof(char16_t)));
    }
    else
        for (const char16_t unit : units)
            buffer.appendUnit(unit);
    buffer.appendUnit(0);
}

void WriteText(CDynBinBuffer& buffer, const SharedText& text) { WriteUnits(buffer, text.utf16()); }

// True for the plain decimal form of a number: no sign but "-", no leading
// zeros, and few enough digits to fit.
bool IsPlainNumber(std::wstring_view text)
{
    std::size_t i = !text.empty() && text[0] == L'-' ? 1 : 0;
    const std::size_t digits = text.size() - i;
    if (digits == 0 || digits > 18 || (text[i] == L'0' && (digits > 1 || i == 1)))
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                       [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The bytes Link::add_to_buffer writes for the link.
std::size_t LinkBytes(const Link& link)
{
    std::size_t bytes = 12 + (link.target_.utf16().size() + 1) * sizeof(char16_t);
    for (const auto& [text, count] : link.fragments_.entries().entries())
        bytes += (text.utf16().size() + 1) * sizeof(char16_t) + 4;
    return bytes;
}

// At least the bytes appendString writes for a wide text (a character
// beyond the basic plane takes two units).
std::size_t WideBytes(const CStdStr& text) { return (2 * text.size() + 1) * sizeof(char16_t); }

// The buffer made at the size the node's links and what follows them take,
// for a node of many links: the pages every page links to write megabytes
// of them, and a buffer grown half again at a time would hold two copies at
// each step and up to a half unused after the last.
// outboundBytes: those of outbound links written as they were stored.
void ReserveForLinks(const ReportNode& node, CDynBinBuffer& buffer, std::size_t outboundBytes = 0)
{
    constexpr std::size_t kManyLinks = 1024;
    if (node.outbound_.size() + node.inbound_.size() + outboundBytes / 64 < kManyLinks)
        return;
    std::size_t bytes = 8 + 11 * 4 + 4 + outboundBytes;  // the two counts, the numbers, the rules' count
    for (const Link& link : node.outbound_)
        bytes += LinkBytes(link);
    for (const Link& link : node.inbound_)
        bytes += LinkBytes(link);
    for (const FailedRule& rule : node.failedSentrels_.get())
        bytes += WideBytes(rule.name) + WideBytes(rule.description) + WideBytes(rule.value);
    bytes += 4;
    for (const auto& [page, label] : node.brokenAnchors_.get())
        bytes += WideBytes(page) + WideBytes(label);
    bytes += 4;
    for (const CStdStr& label : node.missingAnchors_.get())
        bytes += WideBytes(label);
    const std::size_t wanted = buffer.size() + bytes;
    if (wanted < std::numeric_limits<DWORD>::max())
        buffer.reserve(static_cast<DWORD>(wanted));
}

// The bytes' reading place moved past a value or a text as WriteNode writes
// them; false past the end of the bytes.
struct BytesWalk
{
    const BYTE* data;
    DWORD size;
    DWORD at = 0;

    bool value(DWORD* out = nullptr)
    {
        if (at > size || size - at < 4)
            return false;
        if (out)
            *out = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | static_cast<DWORD>(data[at + 3]) << 24;
        at += 4;
        return true;
    }
    // Past the text's zero unit; false when its units run out first. The
    // links' target texts are most of a node's bytes: scanned a block of
    // units at a time.
    bool text()
    {
        if (at >= size)
            return false;
        const std::size_t units = (size - at) / 2;
        const std::size_t count = kirva::Utf16LEUnitsBeforeZero(data + at, units);
        if (count >= units)
            return false;
        at += static_cast<DWORD>(2 * count + 2);
        return true;
    }
    bool texts(DWORD count)
    {
        for (; count > 0; --count)
            if (!text())
                return false;
        return true;
    }
    bool counted(DWORD textsEach)
    {
        DWORD count = 0;
        return value(&count) && count <= size / 2 && texts(count * textsEach);
    }
    // A list of links, its count first.
    bool links()
    {
        DWORD count = 0;
        if (!value(&count) || count > size / 14)
            return false;
        for (; count > 0; --count)
        {
            // Count and bits, the target, the fragments with their counts.
            DWORD fragments = 0;
            if (!value() || !value() || !text() || !value(&fragments) || fragments > size / 6)
                return false;
            for (; fragments > 0; --fragments)
                if (!text() || !value())
                    return false;
        }
        return true;
    }
};

}  // namespace

bool OutboundPlaces(const BYTE* data, DWORD size, DWORD& at, DWORD& end)
{
    // Key and URL, the columns, the extras, the meta tags' names and contents.
    BytesWalk walk{data, size};
    if (!walk.texts(2) || !walk.counted(1) || !walk.counted(1) || !walk.counted(2))
        return false;
    at = walk.at;
    if (!walk.links())
        return false;
    end = walk.at;
    return true;
}

bool LinkPlaces(const BYTE* data, DWORD size, DWORD& at, DWORD& end)
{
    DWORD outboundEnd = 0;
    if (!OutboundPlaces(data, size, at, outboundEnd))
        return false;
    BytesWalk walk{data, size, outboundEnd};
    if (!walk.links())
        return false;
    end = walk.at;
    return true;
}

namespace {

// The node's byte form, each column text written by writeColumn; a node's
// outbound links as they were stored (their count first) are written
// instead of its links when given.
template <class WriteColumn>
void WriteNode(const ReportNode& node, CDynBinBuffer& buffer, const WriteColumn& writeColumn, DefectBits defects,
               std::span<const BYTE> storedOutbound = {}, bool inboundStored = false)
{
    WriteText(buffer, node.key_);
    WriteText(buffer, node.url_);
    buffer.appendDWord(static_cast<DWORD>(node.columns_.size()));
    for (std::size_t id = 0; id < node.columns_.size(); ++id)
        writeColumn(static_cast<int>(id));
    buffer.appendDWord(static_cast<DWORD>(node.extras_.size()));
    for (const SharedText& extra : node.extras_)
        WriteText(buffer, extra);
    buffer.appendDWord(static_cast<DWORD>(node.metaTags_.size()));
    for (const auto& [name, content] : node.metaTags_.entries())
    {
        WriteText(buffer, name);
        WriteText(buffer, content);
    }
    ReserveForLinks(node, buffer, storedOutbound.size());
    if (!storedOutbound.empty())
        buffer.append(storedOutbound.data(), static_cast<DWORD>(storedOutbound.size()));
    else
    {
        buffer.appendDWord(static_cast<DWORD>(node.outbound_.size()));
        for (const Link& link : node.outbound_)
            link.add_to_buffer(buffer);
    }
    if (!inboundStored)
    {
        buffer.appendDWord(static_cast<DWORD>(node.inbound_.size()));
        for (const Link& link : node.inbound_)
            link.add_to_buffer(buffer);
    }
    buffer.appendDWord(static_cast<DWORD>(node.status_));
    buffer.appendDWord(static_cast<DWORD>(node.location_));
    buffer.appendDWord(static_cast<DWORD>(node.kind_));
    buffer.appendDWord(static_cast<DWORD>(node.contents_.to_ulong()));
    buffer.appendDWord(static_cast<DWORD>(defects.to_ulong()));
    buffer.appendDWord(static_cast<DWORD>(node.attributes_.to_ulong()));
    for (LONG counter : {node.inboundCount_, node.inboundAnchorCount_, node.outboundCount_, node.outboundAnchorCount_,
                         node.externalCount_})
        buffer.appendDWord(static_cast<DWORD>(counter));
    buffer.appendDWord(static_cast<DWORD>(node.failedSentrels_.size()));
    for (const FailedRule& rule : node.failedSentrels_)
    {
        buffer.appendString(rule.name);
        buffer.appendString(rule.description);
        buffer.appendString(rule.value);
    }
    buffer.appendStringMap(node.brokenAnchors_);
    buffer.appendStringSet(node.missingAnchors_);
}

}  // namespace

const wchar_t* ColumnTitle(int id) { return id >= 0 && id < kFirstCustomColumn ? kColumnTitles[id] : L""; }

// Link

void Link::add_to_buffer(CDynBinBuffer& buffer) const
{
    const auto bits = static_cast<DWORD>(attributes_.to_ulong());
    CKirvaRunTime::Trace(kCategoryBuffer, L"Link::add_to_buffer() attributes_.to_ulong() == %u", bits);
    buffer.appendDWord(static_cast<DWORD>(count_));
    buffer.appendDWord(bits);
    WriteText(buffer, target_);
    buffer.appendDWord(static_cast<DWORD>(fragments_.size()));
    for (const auto& [text, count] : fragments_.entries().entries())
    {
        WriteText(buffer, text);
        buffer.appendDWord(static_cast<DWORD>(count));
    }
}

void Link::read_from_buffer(CDynBinBuffer& buffer)
{
    count_ = static_cast<LONG>(ReadValue(buffer));
    const DWORD bits = ReadValue(buffer);
    attributes_ = LinkAttributes(bits);
    CKirvaRunTime::Trace(kCategoryBuffer, L"Link::read_from_buffer() bits == %u, attributes_.to_ulong() == %u", bits,
                         static_cast<DWORD>(attributes_.to_ulong()));
    target_ = ReadSingle(buffer);
    fragments_ = FragmentCounts();
    for (DWORD n = ReadCount(buffer, 6); n > 0; --n)
    {
        const CStdStr text = ReadText(buffer);
        fragments_.set(text, static_cast<LONG>(ReadValue(buffer)));
    }
}

// LinkMap

void LinkMap::normalize() const
{
    if (m_nSorted == m_links.size())
        return;
    // Stable, so that of two links of one target the earlier comes first.
    // Links appended in order (a report build's inbound links) need no sort.
    const auto byTarget = [](const Link& a, const Link& b) { return a.target_ < b.target_; };
    if (!std::is_sorted(m_links.begin(), m_links.end(), byTarget))
        std::stable_sort(m_links.begin(), m_links.end(), byTarget);
    std::size_t out = 0;
    for (std::size_t i = 0; i < m_links.size(); ++i)
    {
        if (out > 0 && m_links[out - 1].target_ == m_links[i].target_)
        {
            Link& kept = m_links[out - 1];
            Link& later = m_links[i];
            kept.count_ += later.count_;
            kept.attributes_ = later.attributes_;
            kept.fragments_.merge(later.fragments_);
            continue;
        }
        if (out != i)
            m_links[out] = std::move(m_links[i]);
        ++out;
    }
    m_links.resize(out);
    m_nSorted = m_links.size();
}

const Link* LinkMap::find(const SharedText& target) const
{
    normalize();
    const auto it = std::lower_bound(m_links.begin(), m_links.end(), target,
                                     [](const Link& link, const SharedText& t) { return link.target_ < t; });
    return it != m_links.end() && it->target_ == target ? &*it : nullptr;
}

Link* LinkMap::find(const SharedText& target) { return const_cast<Link*>(std::as_const(*this).find(target)); }

Link& LinkMap::findOrInsert(const SharedText& target)
{
    normalize();
    auto it = std::lower_bound(m_links.begin(), m_links.end(), target,
                               [](const Link& link, const SharedText& t) { return link.target_ < t; });
    if (it == m_links.end() || !(it->target_ == target))
    {
        it = m_links.insert(it, Link(target));
        ++m_nSorted;
    }
    return *it;
}

bool LinkMap::erase(const SharedText& target)
{
    normalize();
    const auto it = std::lower_bound(m_links.begin(), m_links.end(), target,
                                     [](const Link& link, const SharedText& t) { return link.target_ < t; });
    if (it == m_links.end() || !(it->target_ == target))
        return false;
    m_links.erase(it);
    --m_nSorted;
    return true;
}

bool LinkMap::insertFirst(Link link)
{
    normalize();
    // Links read back come in key order: the common case appends.
    if (m_links.empty() || m_links.back().target_ < link.target_)
    {
        m_links.push_back(std::move(link));
        ++m_nSorted;
        return true;
    }
    if (find(link.target_))
        return false;
    findOrInsert(link.target_) = std::move(link);
    return true;
}

void LinkMap::appendMerged(Link link)
{
    // The same source often adds a target twice in a row (with and without a fragment).
    if (!m_links.empty() && m_links.back().target_ == link.target_ && m_nSorted < m_links.size())
    {
        Link& last = m_links.back();
        last.count_ += link.count_;
        last.attributes_ = link.attributes_;
        last.fragments_.merge(link.fragments_);
        return;
    }
    // Inbound lists grow a link at a time for the whole walk of a store and
    // are compacted only at its end: half again, not twice, keeps less room
    // spare while they grow.
    if (m_links.size() == m_links.capacity())
        m_links.reserve(m_links.size() + m_links.size() / 2 + 1);
    m_links.push_back(std::move(link));
}

bool LinkMap::operator==(const LinkMap& other) const
{
    normalize();
    other.normalize();
    return m_links == other.m_links;
}

// ColumnTexts

void ColumnTexts::Cell::swap(Cell& other) noexcept
{
    if (holdsText() && other.holdsText())
        std::swap(text, other.text);
    else if (holdsText() || other.holdsText())
    {
        Cell& withText = holdsText() ? *this : other;
        Cell& withValue = holdsText() ? other : *this;
        const std::int64_t value = withValue.number;
        new (&withValue.text) SharedText(std::move(withText.text));
        withText.text.~SharedText();
        withText.number = value;
    }
    else
        std::swap(number, other.number);
    std::swap(id, other.id);
    std::swap(kind, other.kind);
    std::swap(offset, other.offset);
    std::swap(length, other.length);
}

void ColumnTexts::Cell::setText(SharedText whole)
{
    dropText();
    new (&text) SharedText(std::move(whole));
    kind = Kind::Text;
}

void ColumnTexts::Cell::setPart(SharedText whole, std::uint16_t first, std::uint16_t size)
{
    setText(std::move(whole));
    kind = Kind::Part;
    offset = first;
    length = size;
}

std::u16string_view ColumnTexts::Cell::units() const
{
    if (kind == Kind::Part)
        return text.utf16().substr(offset, length);
    return kind == Kind::Text ? text.utf16() : std::u16string_view();
}

ColumnTexts::Cell* ColumnTexts::find(int id) { return const_cast<Cell*>(std::as_const(*this).find(id)); }

const ColumnTexts::Cell* ColumnTexts::find(int id) const
{
    const auto it = std::lower_bound(m_cells.begin(), m_cells.end(), id, [](const Cell& c, int i) { return c.id < i; });
    return it != m_cells.end() && it->id == id ? &*it : nullptr;
}

void ColumnTexts::erase(int id)
{
    if (id < kFlagged)
        m_notApplicable &= ~(std::uint64_t(1) << id);
    std::erase_if(m_cells, [id](const Cell& c) { return c.id == id; });
}

ColumnTexts::Cell& ColumnTexts::put(int id, Kind kind)
{
    if (id < kFlagged)
        m_notApplicable &= ~(std::uint64_t(1) << id);
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), id, [](const Cell& c, int i) { return c.id < i; });
    if (it == m_cells.end() || it->id != id)
        it = m_cells.insert(it, Cell(id));
    it->reset(kind);
    return *it;
}

void ColumnTexts::resize(std::size_t count)
{
    m_nCount = static_cast<std::uint32_t>(count);
    std::erase_if(m_cells, [count](const Cell& c) { return c.id >= count; });
    if (count < kFlagged)
        m_notApplicable &= (std::uint64_t(1) << count) - 1;
}

CStdStr ColumnTexts::text(int id) const
{
    if (id >= 0 && id < kFlagged && (m_notApplicable >> id) & 1)
        return L"n/a";
    const Cell* cell = find(id);
    if (!cell)
        return {};
    switch (cell->kind)
    {
    case Kind::Text:
    case Kind::Part:
        return kirva::Utf16ToWide(cell->units());
    case Kind::NotApplicable:
        return L"n/a";
    case Kind::Number:
        return kirva::fmt::Wide(L"%lld", static_cast<long long>(cell->number));
    case Kind::Seconds:
        return kirva::fmt::Wide(L"%.2f", cell->seconds);
    }
    return {};
}

void ColumnTexts::appendText(CDynBinBuffer& buffer, int id) const
{
    static constexpr std::u16string_view kNotApplicable = u"n/a";
    const Cell* cell = find(id);
    if ((id >= 0 && id < kFlagged && (m_notApplicable >> id) & 1) || (cell && cell->kind == Kind::NotApplicable))
        return WriteUnits(buffer, kNotApplicable);
    if (!cell)
        return WriteUnits(buffer, {});
    if (cell->holdsText())
        return WriteUnits(buffer, cell->units());
    // Numbers written as their digits: text() formats them at far more cost.
    // Seconds as "%.2f" gives them (the C locale's point); a value too long
    // for the digits, or not finite, takes the formatted text.
    char digits[48];
    std::to_chars_result written{nullptr, std::errc::invalid_argument};
    if (cell->kind == Kind::Number)
        written = std::to_chars(digits, digits + sizeof digits, cell->number);
    else if (cell->kind == Kind::Seconds && std::isfinite(cell->seconds))
        written = std::to_chars(digits, digits + sizeof digits, cell->seconds, std::chars_format::fixed, 2);
    if (written.ec != std::errc())
        return buffer.appendString(text(id));
    for (const char* c = digits; c != written.ptr; ++c)
        buffer.appendUnit(static_cast<char16_t>(*c));
    buffer.appendUnit(0);
}

bool ColumnTexts::setValue(int id, std::wstring_view text)
{
    if (text.empty())
        clear(id);
    else if (text == L"n/a")
        setNotApplicable(id);
    else if (IsPlainNumber(text))
        setNumber(id, std::wcstoll(std::wstring(text).c_str(), nullptr, 10));
    else
        return false;
    return true;
}

void ColumnTexts::set(int id, std::wstring_view text)
{
    if (id >= 0 && static_cast<std::size_t>(id) < m_nCount && !setValue(id, text))
        put(id, Kind::Text).setText(SharedText::single(text));
}

void ColumnTexts::set(int id, const SharedText& text)
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_nCount)
        return;
    if (text.empty())
        clear(id);
    else
        put(id, Kind::Text).setText(text);
}

void ColumnTexts::setPart(int id, const SharedText& whole, std::wstring_view part)
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_nCount || setValue(id, part))
        return;
    const std::u16string units = SharedText::toUtf16(part);
    const std::size_t at = whole.utf16().rfind(units);
    if (at != std::u16string_view::npos && at + units.size() <= std::numeric_limits<std::uint16_t>::max())
        put(id, Kind::Part).setPart(whole, static_cast<std::uint16_t>(at), static_cast<std::uint16_t>(units.size()));
    else
        put(id, Kind::Text).setText(SharedText::single(part));
}

void ColumnTexts::setNotApplicable(int id)
{
    if (id < 0 || static_cast<std::size_t>(id) >= m_nCount)
        return;
    if (id >= kFlagged)
        put(id, Kind::NotApplicable);
    else
    {
        erase(id);
        m_notApplicable |= std::uint64_t(1) << id;
    }
}

void ColumnTexts::setNumber(int id, std::int64_t value)
{
    if (id >= 0 && static_cast<std::size_t>(id) < m_nCount)
        put(id, Kind::Number).number = value;
}

void ColumnTexts::setSeconds(int id, double value)
{
    if (id >= 0 && static_cast<std::size_t>(id) < m_nCount)
        put(id, Kind::Seconds).seconds = value;
}

void ColumnTexts::clear(int id)
{
    if (id >= 0)
        erase(id);
}

bool ColumnTexts::isEmpty(int id) const
{
    return !find(id) && !(id >= 0 && id < kFlagged && (m_notApplicable >> id) & 1);
}

bool ColumnTexts::operator==(const ColumnTexts& other) const
{
    if (m_nCount != other.m_nCount || m_notApplicable != other.m_notApplicable ||
        m_cells.size() != other.m_cells.size())
        return false;
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].id != other.m_cells[i].id || text(m_cells[i].id) != other.text(m_cells[i].id))
            return false;
    return true;
}

// ReportNode

void ReportNode::swap(ReportNode& other) noexcept
{
    std::swap(*this, other);
}

std::vector<const Link*> ReportNode::containedLinks() const
{
    std::vector<const Link*> links;
    links.reserve(contained_.size());
    for (const SharedText& target : contained_)
        if (const Link* link = outbound_.find(target))
            links.push_back(link);
    return links;
}

void ReportNode::add_to_buffer(CDynBinBuffer& buffer) const
{
    WriteNode(*this, buffer, [this, &buffer](int id) { columns_.appendText(buffer, id); }, defects_);
}

void ReportNode::add_to_buffer(CDynBinBuffer& buffer, std::span<const BYTE> storedOutbound) const
{
    WriteNode(*this, buffer, [this, &buffer](int id) { columns_.appendText(buffer, id); }, defects_, storedOutbound);
}

void ReportNode::add_to_buffer(CDynBinBuffer& buffer, const std::function<CStdStr(int id)>& column,
                               DefectBits defects) const
{
    WriteNode(*this, buffer, [&buffer, &column](int id) { buffer.appendString(column(id)); }, defects);
}

void ReportNode::add_to_buffer(CDynBinBuffer& buffer, const std::function<CStdStr(int id)>& column,
                               DefectBits defects, std::span<const BYTE> storedLinks) const
{
    WriteNode(*this, buffer, [&buffer, &column](int id) { buffer.appendString(column(id)); }, defects, storedLinks,
              true);
}

// A node read back lives briefly (a row, a client's copy, a build's last
// step on several threads): its texts are its own and take no turn at the
// shared pool's lock.
void ReportNode::read_texts_from_buffer(CDynBinBuffer& buffer)
{
    key_ = ReadSingle(buffer);
    url_ = ReadSingle(buffer);

    std::vector<CStdStr> texts;
    buffer.readStringVector(texts);
    columns_ = ColumnTexts(texts.size());
    for (std::size_t id = 0; id < texts.size(); ++id)
        columns_.set(static_cast<int>(id), texts[id]);
    texts.clear();
    buffer.readStringVector(texts);
    // The form holds three extra texts; any beyond them are not ours.
    extras_ = {};
    for (std::size_t i = 0; i < texts.size() && i < extras_.size(); ++i)
        extras_[i] = SharedText::single(texts[i]);

    std::map<CStdStr, CStdStr> tags;
    buffer.readStringMap(tags);
    metaTags_.clear();
    for (const auto& [name, content] : tags)
        metaTags_.emplace(name, SharedText::single(content));
}

void ReportNode::read_from_buffer(CDynBinBuffer& buffer)
{
    read_texts_from_buffer(buffer);

    outbound_.clear();
    contained_.clear();
    for (DWORD n = ReadCount(buffer, 14); n > 0; --n)
    {
        Link link;
        link.read_from_buffer(buffer);
        const SharedText target = link.target_;
        const bool contained = link.attributes_.test(kLinkContained);
        // A repeated target keeps its first link, which the list then names again.
        outbound_.insertFirst(std::move(link));
        if (contained)
            contained_.push_back(target);
    }
    read_after_outbound(buffer);
}

bool ReportNode::read_from_buffer(CDynBinBuffer& buffer, DWORD& outboundAt, DWORD& outboundEnd)
{
    return read_apart(buffer, false, outboundAt, outboundEnd);
}

bool ReportNode::read_without_links(CDynBinBuffer& buffer, DWORD& linksAt, DWORD& linksEnd)
{
    return read_apart(buffer, true, linksAt, linksEnd);
}

bool ReportNode::read_apart(CDynBinBuffer& buffer, bool inboundToo, DWORD& at, DWORD& end)
{
    if (!(inboundToo ? LinkPlaces : OutboundPlaces)(buffer.data(), buffer.size(), at, end))
        return false;
    buffer.buffer(0);
    read_texts_from_buffer(buffer);
    outbound_.clear();
    contained_.clear();
    buffer.seek(end);
    if (!inboundToo)
        read_after_outbound(buffer);
    else
    {
        inbound_.clear();
        read_after_links(buffer);
    }
    return true;
}

void ReportNode::read_after_outbound(CDynBinBuffer& buffer)
{
    inbound_.clear();
    for (DWORD n = ReadCount(buffer, 14); n > 0; --n)
    {
        Link link;
        link.read_from_buffer(buffer);
        inbound_.insertFirst(std::move(link));
    }
    read_after_links(buffer);
}

void ReportNode::read_after_links(CDynBinBuffer& buffer)
{
    status_ = static_cast<LONG>(ReadValue(buffer));
    location_ = static_cast<LONG>(ReadValue(buffer));
    kind_ = static_cast<LONG>(ReadValue(buffer));
    const DWORD contents = ReadValue(buffer);
    contents_ = ContentBits(contents);
    CKirvaRunTime::Trace(kCategoryBuffer,
                         L"vt_reports::ReportNode::read_from_buffer() content == %u, contents_.to_ulong() == %u", contents,
                         static_cast<DWORD>(contents_.to_ulong()));
    const DWORD defects = ReadValue(buffer);
    defects_ = DefectBits(defects);
    CKirvaRunTime::Trace(kCategoryBuffer, L"ReportNode::read_from_buffer() defects == %u, defects_.to_ulong() == %u",
                         defects, static_cast<DWORD>(defects_.to_ulong()));
    const DWORD attributes = ReadValue(buffer);
    attributes_ = NodeAttributes(attributes);
    CKirvaRunTime::Trace(kCategoryBuffer,
                         L"ReportNode::read_from_buffer() attributes == %u, attributes_.to_ulong() == %u", attributes,
                         static_cast<DWORD>(attributes_.to_ulong()));
    for (LONG* counter : {&inboundCount_, &inboundAnchorCount_, &outboundCount_, &outboundAnchorCount_, &externalCount_})
        *counter = static_cast<LONG>(ReadValue(buffer));

    failedSentrels_.clear();
    for (DWORD n = ReadCount(buffer, 6); n > 0; --n)
    {
        FailedRule rule;
        rule.name = ReadText(buffer);
        rule.description = ReadText(buffer);
        rule.value = ReadText(buffer);
        failedSentrels_.push_back(std::move(rule));
    }
    std::multimap<CStdStr, CStdStr> brokenAnchors;
    buffer.readStringMultimap(brokenAnchors);
    brokenAnchors_ = std::move(brokenAnchors);
    std::set<CStdStr> missingAnchors;
    buffer.readStringSet(missingAnchors);
    missingAnchors_ = std::move(missingAnchors);
}

}  // namespace vt_reports
