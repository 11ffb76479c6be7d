// The tag names the trees share: a record of a scan has a thousand elements
// but only a few dozen distinct names, the same in every record. Each thread
// finds the names it uses in a small cache of its own; the shared table
// behind it is locked only on a miss and stops growing at a fixed size.
#include "common/xtree/XTreeNode.h"

#include "platform/core/TextConv.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

constexpr std::size_t kMaxSharedNames = 4096;
constexpr std::size_t kMaxSharedLength = 64;
constexpr std::size_t kCacheSlots = 512;  // a power of two

struct ViewHash
{
    std::size_t operator()(std::wstring_view name) const { return XTreeNameHash(name); }
};

struct SharedNames
{
    std::mutex lock;
    std::deque<CXTreeName> names;  // never moved: nodes point at them
    std::unordered_map<std::wstring_view, const CXTreeName*, ViewHash> byText;
};

SharedNames& Shared()
{
    // Never destroyed: trees that live until the end of the process (and
    // the destructors of other statics) may still read their names.
    static SharedNames& shared = *new SharedNames;
    return shared;
}

// The names this thread met, by the hash of their wide text, and by that
// of their units in the binary form.
thread_local std::array<const CXTreeName*, kCacheSlots> t_cache{};
thread_local std::array<const CXTreeName*, kCacheSlots> t_unitCache{};

// Sixteen bytes a step in two independent lanes, each multiplied and
// folded; the last step takes the last bytes (overlapping the one before),
// so no step has a length of its own. Names are short: this runs for every
// element made or read.
std::size_t BytesHash(const void* data, std::size_t length)
{
    constexpr std::uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t low = 0x9E3779B97F4A7C15ull ^ length, high = 0xC2B2AE3D27D4EB4Full;
    const auto mix = [](std::uint64_t& lane, std::uint64_t word) {
        lane = (lane ^ word) * kMultiplier;
        lane ^= lane >> 32;
    };
    const auto word = [bytes](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, bytes + at, 8);
        return w;
    };
    if (length < 8) {
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < length; ++i)
            w |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        mix(low, w);
    } else if (length <= 16) {
        mix(low, word(0));
        mix(high, word(length - 8));
    } else {
        std::size_t i = 0;
        for (; i + 16 < length; i += 16) {
            mix(low, word(i));
            mix(high, word(i + 8));
        }
        mix(low, word(length - 16));
        mix(high, word(length - 8));
    }
    return static_cast<std::size_t>(low ^ (high * kMultiplier));
}

// A shared name is made once: its units and record are ready for every
// element that bears it.
CXTreeName MakeName(std::wstring_view name, std::size_t hash)
{
    CXTreeName made{CStdStr(name), kirva::WideToUtf16LE(name), hash, {}};
    made.record.reserve((made.units.size() + 4 + 15) / 16 * 16);
    made.record.append("N\0", 2).append(made.units).append(2, '\0');
    made.record.resize((made.record.size() + 15) / 16 * 16, '\0');
    return made;
}

}  // namespace

std::size_t XTreeNameHash(std::wstring_view name) { return BytesHash(name.data(), name.size() * sizeof(wchar_t)); }

const CXTreeName* InternXTreeName(std::wstring_view name)
{
    if (name.size() > kMaxSharedLength)
        return nullptr;
    const std::size_t hash = XTreeNameHash(name);
    const CXTreeName*& cached = t_cache[hash & (kCacheSlots - 1)];
    if (cached && cached->hash == hash && cached->text == name)
        return cached;
    SharedNames& shared = Shared();
    std::lock_guard guard(shared.lock);
    if (const auto it = shared.byText.find(name); it != shared.byText.end())
        return cached = it->second;
    if (shared.names.size() >= kMaxSharedNames)
        return nullptr;
    const CXTreeName& made = shared.names.emplace_back(MakeName(name, hash));
    shared.byText.emplace(made.text, &made);
    return cached = &made;
}

const CXTreeName& XTreeProgramName(std::wstring_view name)
{
    if (const CXTreeName* shared = InternXTreeName(name))
        return *shared;
    SharedNames& shared = Shared();
    std::lock_guard guard(shared.lock);
    if (const auto it = shared.byText.find(name); it != shared.byText.end())
        return *it->second;
    const CXTreeName& made =
        shared.names.emplace_back(MakeName(name, XTreeNameHash(name)));
    shared.byText.emplace(made.text, &made);
    return made;
}

const CXTreeName* InternXTreeNameUnits(const void* units, std::size_t count, std::wstring& scratch)
{
    const auto* bytes = static_cast<const unsigned char*>(units);
    if (count > kMaxSharedLength) {
        kirva::Utf16LEToWide(bytes, 2 * count, scratch);
        return nullptr;
    }
    const CXTreeName*& cached = t_unitCache[BytesHash(bytes, 2 * count) & (kCacheSlots - 1)];
    if (cached && cached->units.size() == 2 * count && std::memcmp(cached->units.data(), bytes, 2 * count) == 0)
        return cached;
    kirva::Utf16LEToWide(bytes, 2 * count, scratch);
    return cached = InternXTreeName(scratch);
}
