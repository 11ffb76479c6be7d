// Links in the link pipe's stored form, one after the other: a page's links
// of unknown fate go into the pipe in one write (LinkPipe::putLinkRecords).
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "scanner/record/LinkProperty.h"

#include <cstddef>
#include <span>
#include <vector>

class LinkRecords
{
public:
    void clear()
    {
        m_bytes.setSize(0);
        m_ends.clear();
    }
    void add(const LinkProperty& link)
    {
        link.writeBinary(m_bytes);
        m_ends.push_back(m_bytes.size());
    }
    std::size_t size() const { return m_ends.size(); }
    std::span<const BYTE> record(std::size_t i) const
    {
        const DWORD begin = i == 0 ? 0 : m_ends[i - 1];
        return {m_bytes.data() + begin, m_ends[i] - begin};
    }

private:
    CDynBinBuffer m_bytes{4096};
    std::vector<DWORD> m_ends;
};
