#include "scanner/report/InboundRuns.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace vt_reports {

namespace {

// A link in a run: target, source, count, attributes, fragment size, then
// the fragment's units.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kBlock = 64 * 1024;  // read from a run at a time

// The places of a batch's links by target, each target's in their order:
// a counting sort, the targets being node indexes.
std::vector<std::uint32_t> SortedOrder(const CInboundRuns::Batch& batch)
{
    std::uint32_t last = 0;
    for (const CInboundRuns::Link& link : batch.links)
        last = std::max(last, link.target);
    std::vector<std::uint32_t> starts(batch.links.empty() ? 0 : std::size_t(last) + 1);  // by target
    for (const CInboundRuns::Link& link : batch.links)
        ++starts[link.target];
    std::exclusive_scan(starts.begin(), starts.end(), starts.begin(), 0u);
    std::vector<std::uint32_t> order(batch.links.size());
    for (std::uint32_t n = 0; n < batch.links.size(); ++n)
        order[starts[batch.links[n].target]++] = n;
    return order;
}

void Append(CInboundRuns::Batch& batch, const CInboundRuns::Link& link, std::u16string_view fragment)
{
    CInboundRuns::Link& added = batch.links.emplace_back(link);
    added.fragment = static_cast<std::uint32_t>(batch.fragments.size());
    batch.fragments += fragment;
}

}  // namespace

// The links of one run, read in order of target: from the file, or those
// held in memory at the end.
class CInboundRuns::Run
{
public:
    Run(const CSpillFile& file, std::uint64_t at, std::uint64_t size) : m_pFile(&file), m_nAt(at), m_nEnd(at + size) {}
    explicit Run(Batch&& held) : m_held(std::move(held)), m_order(SortedOrder(m_held)) {}

    void take(std::uint32_t last, Batch& batch)
    {
        if (!m_pFile)
        {
            for (; m_nNext < m_order.size() && m_held.links[m_order[m_nNext]].target < last; ++m_nNext)
            {
                const Link& link = m_held.links[m_order[m_nNext]];
                Append(batch, link, m_held.fragment(link));
            }
            if (m_nNext == m_order.size())
                m_held.clear();
            return;
        }
        while (available(kHeader))
        {
            const BYTE* at = m_block.data() + m_nPos;
            Link link{};
            std::memcpy(&link.target, at, 4);
            if (link.target >= last)
                return;
            std::memcpy(&link.source, at + 4, 4);
            std::memcpy(&link.count, at + 8, 4);
            std::uint16_t attributes = 0;
            std::memcpy(&attributes, at + 12, 2);
            link.attributes = LinkAttributes(attributes);
            std::memcpy(&link.fragmentSize, at + 14, 2);
            const std::size_t size = kHeader + link.fragmentSize * sizeof(char16_t);
            if (!available(size))
                return;
            std::u16string fragment(link.fragmentSize, u'\0');
            std::memcpy(fragment.data(), m_block.data() + m_nPos + kHeader, fragment.size() * sizeof(char16_t));
            Append(batch, link, fragment);
            m_nPos += size;
        }
    }

private:
    // Whether size bytes of the run stand at the read position, read afresh if need be.
    bool available(std::size_t size)
    {
        if (m_nPos + size <= m_block.size())
            return true;
        m_nAt += m_nPos;
        m_nPos = 0;
        const std::uint64_t left = m_nEnd - m_nAt;
        if (left < size)
        {
            if (left != 0)
                CKirvaRunTime::Error(L"Inbound links of the report build are cut short in their run");
            m_nAt = m_nEnd;
            m_block.setSize(0);
            return false;
        }
        const auto read = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, std::max(size, kBlock)));
        if (!m_pFile->read(m_nAt, read, m_block))
        {
            CKirvaRunTime::Error(L"Inbound links of the report build could not be read back");
            m_nAt = m_nEnd;
            m_block.setSize(0);
            return false;
        }
        return true;
    }

    const CSpillFile* m_pFile = nullptr;
    std::uint64_t m_nAt = 0;  // of the block
    std::uint64_t m_nEnd = 0;
    CDynBinBuffer m_block;
    std::size_t m_nPos = 0;  // in the block
    Batch m_held;
    std::vector<std::uint32_t> m_order;
    std::size_t m_nNext = 0;  // in m_order
};

void CInboundRuns::Batch::clear()
{
    std::vector<Link>().swap(links);
    std::u16string().swap(fragments);
    runEnds.clear();
}

CInboundRuns::CInboundRuns(std::size_t bound) : m_nBound(bound) {}

CInboundRuns::~CInboundRuns() = default;

void CInboundRuns::add(std::uint32_t target, std::uint32_t source, LONG count, LinkAttributes attributes,
                       std::u16string_view fragment)
{
    fragment = fragment.substr(0, 0xFFFF);
    if (target >= m_added.size())
        m_added.resize(target + 1);
    ++m_added[target];
    Append(m_held, {target, source, count, 0, static_cast<std::uint16_t>(fragment.size()), attributes}, fragment);
    if (m_held.bytes() >= m_nBound)
        writeRun();
}

void CInboundRuns::writeRun()
{
    if (!m_pFile)
        m_pFile = std::make_unique<CSpillFile>();
    std::vector<BYTE> bytes;
    bytes.reserve(kBlock * 2);
    std::uint64_t first = 0;
    std::uint64_t size = 0;
    const auto flush = [&] {
        const std::uint64_t at = m_pFile->append(bytes.data(), bytes.size());
        if (size == 0)
            first = at;
        size += bytes.size();
        bytes.clear();
    };
    for (const std::uint32_t n : SortedOrder(m_held))
    {
        const Link& link = m_held.links[n];
        const std::uint16_t attributes = static_cast<std::uint16_t>(link.attributes.to_ulong());
        BYTE header[kHeader];
        std::memcpy(header, &link.target, 4);
        std::memcpy(header + 4, &link.source, 4);
        std::memcpy(header + 8, &link.count, 4);
        std::memcpy(header + 12, &attributes, 2);
        std::memcpy(header + 14, &link.fragmentSize, 2);
        bytes.insert(bytes.end(), header, header + kHeader);
        const auto* units = reinterpret_cast<const BYTE*>(m_held.fragments.data() + link.fragment);
        bytes.insert(bytes.end(), units, units + link.fragmentSize * sizeof(char16_t));
        if (bytes.size() >= kBlock)
            flush();
    }
    if (!bytes.empty())
        flush();
    // One writer appends: the pieces of the run follow one another.
    m_runs.push_back(std::make_unique<Run>(*m_pFile, first, size));
    // Their room kept for the next run: grown again a step at a time, each
    // run would copy its links over and over.
    m_held.links.clear();
    m_held.fragments.clear();
}

void CInboundRuns::take(std::uint32_t last, Batch& batch)
{
    if (!m_bReading)
    {
        m_bReading = true;
        m_runs.push_back(std::make_unique<Run>(std::move(m_held)));
        m_held.clear();
    }
    batch.links.clear();
    batch.fragments.clear();
    batch.runEnds.clear();
    for (const std::unique_ptr<Run>& run : m_runs)
    {
        run->take(last, batch);
        batch.runEnds.push_back(batch.links.size());
    }
}

}  // namespace vt_reports
