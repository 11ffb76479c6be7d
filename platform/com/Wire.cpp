#include "platform/com/Wire.h"

#include <cstdlib>
#include <new>

namespace kirva::com::wire {

Bytes::~Bytes() { std::free(m_data); }

// realloc keeps the bytes where it can and moves a large block by remapping
// its pages.
void Bytes::resize(std::size_t size)
{
    if (size > m_capacity) {
        auto* grown = static_cast<char*>(std::realloc(m_data, size));
        if (!grown)
            throw std::bad_alloc();
        m_data = grown;
        m_capacity = size;
    }
    m_size = size;
}

}  // namespace kirva::com::wire
