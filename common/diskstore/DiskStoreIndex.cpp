#include "common/diskstore/DiskStoreTypes.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The number a record key names, when the key is that number's decimal form.
std::optional<std::uint32_t> KeyNumber(std::u16string_view key)
{
    if (key.empty() || key.size() > 10 || (key[0] == u'0' && key.size() > 1))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char16_t c : key)
    {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// A number's key text in a buffer of the caller.
struct KeyText
{
    explicit KeyText(std::uint32_t number)
    {
        char digits[10];
        char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        length = static_cast<std::size_t>(end - digits);
        std::copy(digits, end, units);
    }
    std::u16string_view view() const { return {units, length}; }
    char16_t units[10];
    std::size_t length;
};

int Digits(std::uint32_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

// Whether a's decimal text sorts before b's, without writing them.
bool DecimalTextLess(std::uint32_t a, std::uint32_t b)
{
    const int da = Digits(a);
    const int db = Digits(b);
    if (da == db)
        return a < b;
    // The longer one's leading digits against the shorter; a shorter text
    // that is a prefix of the other sorts first.
    std::uint32_t longer = da > db ? a : b;
    for (int i = std::abs(da - db); i > 0; --i)
        longer /= 10;
    if (da < db)
        return a <= longer;
    return longer < b;
}

}  // namespace

DiskStoreEntry* DiskStoreIndex::find(std::u16string_view key)
{
    return const_cast<DiskStoreEntry*>(std::as_const(*this).find(key));
}

const DiskStoreEntry* DiskStoreIndex::findNumber(std::uint32_t number) const
{
    if (number < m_dense.size())
        return m_held[number] ? &m_dense[number] : nullptr;
    const auto found = m_numbers.find(number);
    return found == m_numbers.end() ? nullptr : &found->second;
}

const DiskStoreEntry* DiskStoreIndex::find(std::u16string_view key) const
{
    if (const auto number = KeyNumber(key))
        return findNumber(*number);
    const auto found = m_names.find(std::u16string(key));
    return found == m_names.end() ? nullptr : &found->second;
}

std::pair<DiskStoreEntry*, bool> DiskStoreIndex::try_emplace(std::u16string_view key, const DiskStoreEntry& entry)
{
    const auto number = KeyNumber(key);
    if (!number)
    {
        const auto [it, added] = m_names.try_emplace(std::u16string(key), entry);
        return {&it->second, added};
    }
    if (DiskStoreEntry* held = const_cast<DiskStoreEntry*>(findNumber(*number)))
        return {held, false};
    if (*number >= m_dense.size() && *number < 2 * (m_nDense + m_numbers.size()) + 1024)
    {
        // Grown by half, so that numbers given in order cost a copy of the vector now and then.
        const std::size_t size = std::max<std::size_t>(*number + 1, m_dense.size() + m_dense.size() / 2);
        m_dense.reserve(size);
        m_dense.resize(size);
        m_held.resize(size);
        // A number hashed before the vector reached it moves in.
        for (auto it = m_numbers.begin(); it != m_numbers.end();)
        {
            if (it->first >= size)
            {
                ++it;
                continue;
            }
            m_dense[it->first] = it->second;
            m_held[it->first] = true;
            ++m_nDense;
            it = m_numbers.erase(it);
        }
    }
    if (*number < m_dense.size())
    {
        m_dense[*number] = entry;
        m_held[*number] = true;
        ++m_nDense;
        return {&m_dense[*number], true};
    }
    return {&m_numbers.try_emplace(*number, entry).first->second, true};
}

void DiskStoreIndex::erase(std::u16string_view key)
{
    const auto number = KeyNumber(key);
    if (!number)
        m_names.erase(std::u16string(key));
    else if (*number >= m_dense.size())
        m_numbers.erase(*number);
    else if (m_held[*number])
    {
        m_held[*number] = false;
        --m_nDense;
    }
}

void DiskStoreIndex::eraseIf(const std::function<bool(std::u16string_view, const DiskStoreEntry&)>& drop)
{
    for (std::uint32_t n = 0; n < m_dense.size(); ++n)
        if (m_held[n] && drop(KeyText(n).view(), m_dense[n]))
        {
            m_held[n] = false;
            --m_nDense;
        }
    std::erase_if(m_numbers, [&](const auto& item) { return drop(KeyText(item.first).view(), item.second); });
    std::erase_if(m_names, [&](const auto& item) { return drop(item.first, item.second); });
}

void DiskStoreIndex::forEach(const std::function<void(std::u16string_view, const DiskStoreEntry&)>& visit) const
{
    for (std::uint32_t n = 0; n < m_dense.size(); ++n)
        if (m_held[n])
            visit(KeyText(n).view(), m_dense[n]);
    for (const auto& [number, entry] : m_numbers)
        visit(KeyText(number).view(), entry);
    for (const auto& [name, entry] : m_names)
        visit(name, entry);
}

void DiskStoreIndex::forEachInKeyOrder(const std::function<void(std::u16string_view, const DiskStoreEntry&)>& visit) const
{
    std::vector<std::pair<std::uint32_t, const DiskStoreEntry*>> numbers;
    numbers.reserve(m_nDense + m_numbers.size());
    for (std::uint32_t n = 0; n < m_dense.size(); ++n)
        if (m_held[n])
            numbers.emplace_back(n, &m_dense[n]);
    for (const auto& [number, entry] : m_numbers)
        numbers.emplace_back(number, &entry);
    std::sort(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) { return DecimalTextLess(a.first, b.first); });
    std::vector<const std::pair<const std::u16string, DiskStoreEntry>*> names;
    names.reserve(m_names.size());
    for (const auto& item : m_names)
        names.push_back(&item);
    std::sort(names.begin(), names.end(), [](auto* a, auto* b) { return a->first < b->first; });
    // The two sorted lists merged.
    auto number = numbers.begin();
    auto name = names.begin();
    while (number != numbers.end() || name != names.end())
    {
        const KeyText text(number != numbers.end() ? number->first : 0);
        if (number != numbers.end() && (name == names.end() || text.view() < (*name)->first))
        {
            visit(text.view(), *number->second);
            ++number;
        }
        else
        {
            visit((*name)->first, (*name)->second);
            ++name;
        }
    }
}

std::size_t DiskStoreIndex::memory() const
{
    // A hashed node of each kind and its bucket.
    constexpr std::size_t kNumberEntry = 8 + sizeof(std::pair<const std::uint32_t, DiskStoreEntry>) + 8;
    constexpr std::size_t kNameEntry = 16 + sizeof(std::pair<const std::u16string, DiskStoreEntry>) + 8;
    std::size_t bytes = m_dense.capacity() * sizeof(DiskStoreEntry) + m_held.capacity() / 8 +
                        kNumberEntry * m_numbers.size() + kNameEntry * m_names.size();
    for (const auto& [name, entry] : m_names)
        bytes += name.capacity() > 7 ? 2 * (name.capacity() + 1) : 0;
    return bytes;
}
