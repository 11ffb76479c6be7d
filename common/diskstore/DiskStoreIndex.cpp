#include "common/diskstore/DiskStoreTypes.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A key as the text before its last run of digits, the number they give
// and the text after them.
struct NumberedKey
{
    std::u16string_view prefix;
    std::uint32_t number;
    std::u16string_view suffix;
};

std::optional<NumberedKey> SplitKey(std::u16string_view key)
{
    std::size_t end = key.size();
    while (end > 0 && !IsDigit(key[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && IsDigit(key[begin - 1]))
        --begin;
    const std::u16string_view digits = key.substr(begin, end - begin);
    if (digits.empty() || digits.size() > 10 || (digits[0] == u'0' && digits.size() > 1))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char16_t c : digits)
        value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    if (value > 0xFFFFFFFFu)
        return std::nullopt;
    return NumberedKey{key.substr(0, begin), static_cast<std::uint32_t>(value), key.substr(end)};
}

// A number of a family as a key that orders as its decimal text does: its
// digits in base 12 (a digit d as d + 1), ended by a unit below every digit
// (0) when the family's suffix sorts before a digit (it is empty or starts
// below '0'), else above them (11), so that a number whose digits begin the
// other's sorts first or last as its text would. Ten digits fit in 64 bits.
std::uint64_t DecimalTextOrder(std::uint32_t number, bool shorterFirst)
{
    char digits[10];
    const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    const std::uint64_t pad = shorterFirst ? 0 : 11;
    std::uint64_t order = 0;
    for (const char* digit = digits; digit != digits + sizeof digits; ++digit)
        order = order * 12 + (digit < end ? static_cast<std::uint64_t>(*digit - '0') + 1 : pad);
    return order;
}

// The number DecimalTextOrder gave the order of (its digits, the units 1 to 10).
std::uint32_t NumberOf(std::uint64_t order)
{
    std::uint32_t number = 0;
    for (std::uint64_t place = 5159780352; place > 0; place /= 12)  // 12^9: the first digit's
        if (const std::uint64_t unit = order / place % 12; unit >= 1 && unit <= 10)
            number = number * 10 + static_cast<std::uint32_t>(unit - 1);
    return number;
}

}  // namespace

void DiskStoreIndex::Family::keyText(std::uint32_t number, std::u16string& text) const
{
    char digits[10];
    char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    text.assign(prefix);
    text.insert(text.end(), digits, end);
    text.append(suffix);
}

const DiskStoreIndex::Family* DiskStoreIndex::familyOf(std::u16string_view prefix, std::u16string_view suffix) const
{
    for (const Family& family : m_families)
        if (family.prefix == prefix && family.suffix == suffix)
            return &family;
    return nullptr;
}

std::size_t DiskStoreIndex::size() const
{
    std::size_t size = m_names.size();
    for (const Family& family : m_families)
        size += family.entries.size();
    return size;
}

DiskStoreEntry* DiskStoreIndex::find(std::u16string_view key)
{
    return const_cast<DiskStoreEntry*>(std::as_const(*this).find(key));
}

const DiskStoreEntry* DiskStoreIndex::find(std::u16string_view key) const
{
    if (const auto parts = SplitKey(key))
        if (const Family* family = familyOf(parts->prefix, parts->suffix))
            return family->entries.find(parts->number);
    const auto found = m_names.find(std::u16string(key));
    return found == m_names.end() ? nullptr : &found->second;
}

std::pair<DiskStoreEntry*, bool> DiskStoreIndex::try_emplace(std::u16string_view key, const DiskStoreEntry& entry)
{
    if (const auto parts = SplitKey(key))
    {
        auto* family = const_cast<Family*>(familyOf(parts->prefix, parts->suffix));
        if (!family && (m_families.size() < kMaxFamilies || (parts->prefix.empty() && parts->suffix.empty())))
            family = &m_families.emplace_back(Family{std::u16string(parts->prefix), std::u16string(parts->suffix), {}});
        if (family)
            return family->entries.try_emplace(parts->number, entry);
    }
    const auto [it, added] = m_names.try_emplace(std::u16string(key), entry);
    return {&it->second, added};
}

void DiskStoreIndex::erase(std::u16string_view key)
{
    if (const auto parts = SplitKey(key))
        if (auto* family = const_cast<Family*>(familyOf(parts->prefix, parts->suffix)))
            return family->entries.erase(parts->number);
    m_names.erase(std::u16string(key));
}

void DiskStoreIndex::eraseIf(const std::function<bool(std::u16string_view, const DiskStoreEntry&)>& drop)
{
    std::u16string text;
    for (Family& family : m_families)
        family.entries.eraseIf([&](std::uint32_t number, const DiskStoreEntry& entry) {
            family.keyText(number, text);
            return drop(text, entry);
        });
    std::erase_if(m_names, [&](const auto& item) { return drop(item.first, item.second); });
}

void DiskStoreIndex::forEach(const std::function<void(std::u16string_view, const DiskStoreEntry&)>& visit) const
{
    std::u16string text;
    for (const Family& family : m_families)
        family.entries.forEach([&](std::uint32_t number, const DiskStoreEntry& entry) {
            family.keyText(number, text);
            visit(text, entry);
        });
    for (const auto& [name, entry] : m_names)
        visit(name, entry);
}

void DiskStoreIndex::forEachInKeyOrder(const std::function<void(std::u16string_view, const DiskStoreEntry&)>& visit) const
{
    // Each family's entries and the names sorted apart, then merged: a run
    // gives its keys in order, `text` being the next one's.
    struct Run
    {
        const Family* family;  // null: the names
        std::vector<std::pair<std::uint64_t, const DiskStoreEntry*>> numbers;  // DecimalTextOrder, the entry
        std::vector<const std::pair<const std::u16string, DiskStoreEntry>*> names;
        std::size_t next = 0;
        std::u16string text;

        explicit Run(const Family* of) : family(of) {}
        std::size_t size() const { return family ? numbers.size() : names.size(); }
        const DiskStoreEntry& entry() const { return family ? *numbers[next].second : names[next]->second; }
        std::u16string_view key() const { return family ? std::u16string_view(text) : names[next]->first; }
        // Moves to the next key; false when there is none.
        bool advance(bool first = false)
        {
            if (!first)
                ++next;
            if (next >= size())
                return false;
            if (family)
                family->keyText(NumberOf(numbers[next].first), text);
            return true;
        }
    };
    std::vector<Run> runs;
    for (const Family& family : m_families)
    {
        Run& run = runs.emplace_back(&family);
        run.numbers.reserve(family.entries.size());
        const bool shorterFirst = family.suffix.empty() || family.suffix[0] < u'0';
        family.entries.forEach([&](std::uint32_t number, const DiskStoreEntry& entry) {
            run.numbers.emplace_back(DecimalTextOrder(number, shorterFirst), &entry);
        });
        std::sort(run.numbers.begin(), run.numbers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    Run& names = runs.emplace_back(nullptr);
    names.names.reserve(m_names.size());
    for (const auto& item : m_names)
        names.names.push_back(&item);
    std::sort(names.names.begin(), names.names.end(), [](auto* a, auto* b) { return a->first < b->first; });

    std::erase_if(runs, [](Run& run) { return !run.advance(true); });
    while (!runs.empty())
    {
        const auto least = std::min_element(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.key() < b.key(); });
        visit(least->key(), least->entry());
        if (!least->advance())
            runs.erase(least);
    }
}

std::size_t DiskStoreIndex::memory() const
{
    // A name's node and its bucket.
    constexpr std::size_t kNameEntry = 16 + sizeof(std::pair<const std::u16string, DiskStoreEntry>) + 8;
    std::size_t bytes = kNameEntry * m_names.size();
    for (const auto& [name, entry] : m_names)
        bytes += name.capacity() > 7 ? 2 * (name.capacity() + 1) : 0;
    for (const Family& family : m_families)
        bytes += family.entries.memory() + 2 * (family.prefix.size() + family.suffix.size());
    return bytes;
}
