// A vector grown in blocks of a fixed size: millions of small records are
// never copied to a larger block, and no more than one block stands spare.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vt_reports {

template <class Item, std::size_t BlockSize = 65536>
class ChunkedVector
{
public:
    void push_back(const Item& item)
    {
        if (m_nSize % BlockSize == 0)
            m_blocks.push_back(std::make_unique<Item[]>(BlockSize));
        m_blocks.back()[m_nSize % BlockSize] = item;
        ++m_nSize;
    }
    const Item& operator[](std::size_t n) const { return m_blocks[n / BlockSize][n % BlockSize]; }
    std::size_t size() const { return m_nSize; }

private:
    std::vector<std::unique_ptr<Item[]>> m_blocks;
    std::size_t m_nSize = 0;
};

}  // namespace vt_reports
