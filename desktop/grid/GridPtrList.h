// GridPtrList: the small indexed list that keeps the grid's cell types, fonts
// and bitmaps. An index, once given, names the same object until the entry is
// freed; a freed entry is the first one reused. The list owns nothing.
#pragma once

#include <new>
#include <vector>

namespace kirva::desktop {

template <class T>
class GridPtrList
{
public:
    static constexpr int kGrowBy = 10;

    // Index of the first free entry, -1 when the list cannot grow.
    int AddPointer(T* object, long value = 0, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0)
    {
        int index = -1;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (!m_entries[i].used) {
                index = static_cast<int>(i);
                break;
            }
        }
        if (index < 0) {
            try {
                m_entries.insert(m_entries.end(), kGrowBy, Entry{});
            } catch (const std::bad_alloc&) {
                return -1;
            }
            index = m_used;
        }
        m_entries[static_cast<std::size_t>(index)] = Entry{true, object, value, p1, p2, p3, p4};
        ++m_used;
        return index;
    }
    // The object, or none for an index out of range or a free entry.
    T* GetPointer(int index) const
    {
        const Entry* e = at(index);
        return e && e->used ? e->object : nullptr;
    }
    // 0; 1 index out of range; 2 free entry.
    int UpdateParam(int index, long value)
    {
        Entry* e = at(index);
        if (!e)
            return 1;
        if (!e->used)
            return 2;
        e->value = value;
        return 0;
    }
    // The value, 0 out of range.
    long GetParam(int index) const
    {
        const Entry* e = at(index);
        return e ? e->value : 0;
    }
    // Frees the entry (the object stays the caller's); 1 out of range or free.
    int DeletePointer(int index)
    {
        Entry* e = at(index);
        if (!e || !e->used)
            return 1;
        *e = Entry{};
        --m_used;
        return 0;
    }
    // Index of the entry holding the object, -1 when none does.
    int Find(const T* object) const
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].used && m_entries[i].object == object)
                return static_cast<int>(i);
        return -1;
    }
    // Number of entries allocated, free ones included.
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    int GetUsedCount() const { return m_used; }

private:
    struct Entry
    {
        bool used = false;
        T* object = nullptr;
        long value = 0;
        int p1 = 0, p2 = 0, p3 = 0, p4 = 0;
    };
    Entry* at(int index)
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_entries.size() ? &m_entries[static_cast<std::size_t>(index)] : nullptr;
    }
    const Entry* at(int index) const { return const_cast<GridPtrList*>(this)->at(index); }

    std::vector<Entry> m_entries;
    int m_used = 0;
};

}  // namespace kirva::desktop
