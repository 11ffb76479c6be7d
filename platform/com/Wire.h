// The byte form of the values that cross a connection to a local server:
// numbers as they are in memory, strings as their length and characters,
// vectors and arrays item by item, records field by field, VARIANTs with their
// kind, and interface pointers as references the connection resolves.
#pragma once

#include "platform/com/Automation.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Lists the fields of a record that crosses the runtime; put it in the struct.
#define KIRVA_RECORD(...)                                        \
    auto kirvaFields() { return std::tie(__VA_ARGS__); }         \
    auto kirvaFields() const { return std::tie(__VA_ARGS__); }

namespace kirva::com::wire {

// Malformed or truncated data; the call fails with RPC_E_INVALID_DATA.
struct WireError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Values that would take more memory than a message may once read (a byte of
// the message can stand for a VARIANT of 40); the call fails with E_OUTOFMEMORY.
struct TooLarge : std::bad_alloc
{
    const char* what() const noexcept override { return "values too large in memory"; }
};

// A message as it is received. Its memory grows as the message arrives and
// is not zeroed (the read fills it).
class Bytes
{
public:
    Bytes() = default;
    Bytes(Bytes&& other) noexcept { swap(other); }
    Bytes& operator=(Bytes&& other) noexcept
    {
        Bytes(std::move(other)).swap(*this);
        return *this;
    }
    ~Bytes();

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    // Throws std::bad_alloc.
    void resize(std::size_t size);

private:
    void swap(Bytes& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// How deep the values that hold values of their own (a VARIANT holding an
// array of VARIANTs) go, bounded so that neither end recurses without limit.
class Nesting
{
public:
    static constexpr int kMaxDepth = 64;
    class Level
    {
    public:
        explicit Level(Nesting& nesting) : m_nesting(nesting)
        {
            if (++m_nesting.m_depth > kMaxDepth) {
                --m_nesting.m_depth;
                throw WireError("values nested too deep");
            }
        }
        ~Level() { --m_nesting.m_depth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Nesting& m_nesting;
    };

private:
    int m_depth = 0;
};

// One message. Small values are copied in; large blocks (the characters of a
// string, the items of a number array) are only pointed to and go to the
// socket from where they are, so they must stay alive and unchanged until
// the message is sent (keep() holds what owns them).
class Writer
{
public:
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const char*>(data);
        m_buffer.insert(m_buffer.end(), p, p + size);
    }
    void block(const void* data, std::size_t size)
    {
        if (size < kPointedFrom) {
            bytes(data, size);
            return;
        }
        m_blocks.push_back({m_buffer.size(), static_cast<const char*>(data), size});
        m_pointedSize += size;
    }
    template <class T>
    void pod(const T& v)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&v, sizeof v);
    }
    void keep(std::shared_ptr<const void> owner) { m_owners.push_back(std::move(owner)); }
    Nesting& nesting() { return m_nesting; }
    bool pointsElsewhere() const { return !m_blocks.empty(); }
    std::size_t size() const { return m_buffer.size() + m_pointedSize; }
    void clear()
    {
        m_buffer.clear();
        m_blocks.clear();
        m_pointedSize = 0;
        m_owners.clear();
    }
    // The message in order, as pieces of memory for one gathered write.
    template <class F>
    void forEachPiece(F&& piece) const
    {
        std::size_t copied = 0;
        for (const Block& b : m_blocks) {
            if (b.at > copied)
                piece(m_buffer.data() + copied, b.at - copied);
            copied = b.at;
            piece(b.data, b.size);
        }
        if (m_buffer.size() > copied)
            piece(m_buffer.data() + copied, m_buffer.size() - copied);
    }

private:
    // Below this, copying costs less than one more piece in the write.
    static constexpr std::size_t kPointedFrom = 16 * 1024;

    // `size` bytes at `data` that come before m_buffer[at].
    struct Block
    {
        std::size_t at;
        const char* data;
        std::size_t size;
    };
    std::vector<char> m_buffer;
    std::vector<Block> m_blocks;
    std::size_t m_pointedSize = 0;
    std::vector<std::shared_ptr<const void>> m_owners;
    Nesting m_nesting;
};

// Reads one message. What the values it makes take in memory is charged as
// they are made, before their memory is taken: at most `memory` bytes, also
// added to `account` (the bytes its connection holds) when one is given.
class Reader
{
public:
    static constexpr std::size_t kUnbounded = SIZE_MAX;

    Reader(const char* data, std::size_t size, std::size_t memory = kUnbounded,
           std::atomic<std::size_t>* account = nullptr)
        : m_p(data), m_end(data + size), m_memoryLeft(memory), m_account(account)
    {
    }
    // Throws TooLarge when `size` bytes more would pass the bound.
    void charge(std::size_t size)
    {
        if (size > m_memoryLeft)
            throw TooLarge();
        m_memoryLeft -= size;
        m_charged += size;
        if (m_account)
            *m_account += size;
    }
    // What the values made so far take (still charged to the account).
    std::size_t charged() const { return m_charged; }
    // A count of items, checked against what is left of the data (each takes
    // at least `wireSize` bytes there) and charged at `memorySize` bytes each.
    std::uint32_t count(std::size_t wireSize, std::size_t memorySize)
    {
        const auto n = count(wireSize);
        charge(static_cast<std::size_t>(n) * memorySize);
        return n;
    }
    void bytes(void* out, std::size_t size)
    {
        const char* in = take(size);
        if (size > 0)  // an empty array may have no memory to copy to
            std::memcpy(out, in, size);
    }
    // The next `size` bytes, where they are.
    const char* take(std::size_t size)
    {
        if (static_cast<std::size_t>(m_end - m_p) < size)
            throw WireError("truncated data");
        const char* at = m_p;
        m_p += size;
        return at;
    }
    template <class T>
    T pod()
    {
        T v;
        bytes(&v, sizeof v);
        return v;
    }
    // A count of items of at least `itemSize` bytes each, checked against what is left.
    std::uint32_t count(std::size_t itemSize)
    {
        const auto n = pod<std::uint32_t>();
        if (itemSize && n > static_cast<std::size_t>(m_end - m_p) / itemSize)
            throw WireError("count beyond the data");
        return n;
    }
    Nesting& nesting() { return m_nesting; }

private:
    const char* m_p;
    const char* m_end;
    std::size_t m_memoryLeft;
    std::size_t m_charged = 0;
    std::atomic<std::size_t>* m_account;
    Nesting m_nesting;
};

// What a value needs from the connection it crosses: interface pointers are
// exported by the sender and turned into proxies (or back into the original
// object) by the receiver.
class Context
{
public:
    virtual void writeInterface(Writer& w, IUnknown* object, REFIID iid) = 0;
    // Fills `object` with a counted reference (null for a null reference).
    virtual void readInterface(Reader& r, REFIID iid, void** object) = 0;

protected:
    ~Context() = default;
};

template <class T>
concept Record = requires(T& t) { t.kirvaFields(); };

template <class T>
struct IsComPtr : std::false_type
{
};
template <class I>
struct IsComPtr<ComPtr<I>> : std::true_type
{
};
template <class T>
struct IsVector : std::false_type
{
};
template <class T>
struct IsVector<std::vector<T>> : std::true_type
{
};
template <class T>
struct IsStdArray : std::false_type
{
};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type
{
};

template <class T>
void Put(Writer& w, Context& c, const T& v);
template <class T>
void Get(Reader& r, Context& c, T& v);

template <class T>
constexpr std::size_t MinWireSize();
template <class... F>
constexpr std::size_t MinFieldsSize(std::tuple<F...>*)
{
    return (std::size_t{0} + ... + MinWireSize<std::remove_cvref_t<F>>());
}

// The fewest bytes a value of T takes in a message, against which a count of
// items is checked before any item is made.
template <class T>
constexpr std::size_t MinWireSize()
{
    if constexpr (std::is_same_v<T, bool>)
        return 1;
    else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, GUID>)
        return sizeof(T);
    else if constexpr (IsStdArray<T>::value)
        return std::tuple_size_v<T> * MinWireSize<typename T::value_type>();
    else if constexpr (std::is_array_v<T>)
        return std::extent_v<T> * MinWireSize<std::remove_extent_t<T>>();
    else if constexpr (Record<T>)
        return MinFieldsSize(static_cast<decltype(std::declval<const T&>().kirvaFields())*>(nullptr));
    else if constexpr (IsComPtr<T>::value || std::is_same_v<T, VARIANT>)
        return 1;  // the kind of reference or value
    else
        return sizeof(std::uint32_t);  // strings and vectors: their count
}

template <class T>
void Put(Writer& w, Context& c, const T& v)
{
    if constexpr (std::is_same_v<T, bool>) {
        w.pod(static_cast<std::uint8_t>(v));
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, GUID>) {
        w.pod(v);
    } else if constexpr (std::is_base_of_v<std::wstring, T> || std::is_same_v<T, std::wstring_view>) {
        w.pod(static_cast<std::uint32_t>(v.size()));
        w.block(v.data(), v.size() * sizeof(wchar_t));
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.pod(static_cast<std::uint32_t>(v.size()));
        w.block(v.data(), v.size());
    } else if constexpr (IsVector<T>::value) {
        using Item = typename T::value_type;
        w.pod(static_cast<std::uint32_t>(v.size()));
        if constexpr (std::is_arithmetic_v<Item> && !std::is_same_v<Item, bool>)
            w.block(v.data(), v.size() * sizeof(Item));
        else
            for (const auto& item : v)
                Put(w, c, item);
    } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
        for (const auto& item : v)
            Put(w, c, item);
    } else if constexpr (IsComPtr<T>::value) {
        using I = std::remove_reference_t<decltype(*v)>;
        c.writeInterface(w, v.get(), I::iid);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
        const Nesting::Level level(w.nesting());
        w.pod(static_cast<std::uint8_t>(v.value.index()));
        std::visit(
            [&](const auto& alt) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(alt)>, std::monostate>)
                    Put(w, c, alt);
            },
            v.value);
    } else if constexpr (Record<T>) {
        std::apply([&](const auto&... f) { (Put(w, c, f), ...); }, v.kirvaFields());
    } else {
        static_assert(sizeof(T) == 0, "type cannot cross the runtime");
    }
}

template <class Alternatives, std::size_t I = 0>
void GetVariantAlternative(Reader& r, Context& c, VARIANT::Value& value, std::size_t index)
{
    if constexpr (I < std::variant_size_v<Alternatives>) {
        if (index == I) {
            using Alt = std::variant_alternative_t<I, Alternatives>;
            Alt alt{};
            if constexpr (!std::is_same_v<Alt, std::monostate>)
                Get(r, c, alt);
            value = std::move(alt);
            return;
        }
        GetVariantAlternative<Alternatives, I + 1>(r, c, value, index);
    } else {
        throw WireError("unknown VARIANT kind");
    }
}

// A string's characters or an array's numbers, copied once: where they sit
// aligned in the message they are assigned straight, without zeroing the
// target first.
template <class Contiguous>
void GetItems(Reader& r, Contiguous& v)
{
    using Item = typename Contiguous::value_type;
    const auto n = r.count(sizeof(Item), sizeof(Item));
    const char* in = r.take(n * sizeof(Item));
    if (reinterpret_cast<std::uintptr_t>(in) % alignof(Item) == 0) {
        const auto* items = reinterpret_cast<const Item*>(in);
        v.assign(items, items + n);
    } else {
        v.resize(n);
        if (n > 0)
            std::memcpy(v.data(), in, n * sizeof(Item));
    }
}

template <class T>
void Get(Reader& r, Context& c, T& v)
{
    if constexpr (std::is_same_v<T, bool>) {
        v = r.pod<std::uint8_t>() != 0;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, GUID>) {
        v = r.pod<T>();
    } else if constexpr (std::is_base_of_v<std::wstring, T>) {
        GetItems(r, static_cast<std::wstring&>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
        GetItems(r, v);
    } else if constexpr (IsVector<T>::value) {
        using Item = typename T::value_type;
        if constexpr (std::is_arithmetic_v<Item> && !std::is_same_v<Item, bool>) {
            GetItems(r, v);
        } else {
            // The count is checked against the data and its items' memory
            // charged before any is made.
            const auto n = r.count(MinWireSize<Item>(), sizeof(Item));
            v.clear();
            v.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i)
                Get(r, c, v.emplace_back());
        }
    } else if constexpr (IsStdArray<T>::value || std::is_array_v<T>) {
        for (auto& item : v)
            Get(r, c, item);
    } else if constexpr (IsComPtr<T>::value) {
        using I = std::remove_reference_t<decltype(*v)>;
        I* p = nullptr;
        c.readInterface(r, I::iid, reinterpret_cast<void**>(&p));
        v.attach(p);
    } else if constexpr (std::is_same_v<T, VARIANT>) {
        const Nesting::Level level(r.nesting());
        GetVariantAlternative<VARIANT::Value>(r, c, v.value, r.pod<std::uint8_t>());
    } else if constexpr (Record<T>) {
        std::apply([&](auto&... f) { (Get(r, c, f), ...); }, v.kirvaFields());
    } else {
        static_assert(sizeof(T) == 0, "type cannot cross the runtime");
    }
}

}  // namespace kirva::com::wire
