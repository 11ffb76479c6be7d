#include "common/xtree/XTreeNode.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

constexpr const wchar_t* kClampedNames[] = {L"size_of_site", L"file_size", L"low", L"high", L"average", L"snapshots"};
constexpr UINT kClampLimit = 0x7FFFFFFF;

// The value of a text that starts with at most 18 digits after an optional
// sign, which cannot overflow: what the C library's readers give for it,
// without their locale-aware scan. Nothing for any other text (blanks first,
// longer numbers, no digits), which goes the long way.
std::optional<long long> PlainDecimal(const wchar_t* text)
{
    constexpr std::ptrdiff_t kSafeDigits = 18;
    const auto isDigit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    const bool negative = *text == L'-';
    const wchar_t* const digits = text + (negative || *text == L'+' ? 1 : 0);
    const wchar_t* p = digits;
    long long value = 0;
    while (isDigit(*p) && p - digits < kSafeDigits)
        value = value * 10 + (*p++ - L'0');
    if (p == digits || isDigit(*p))
        return std::nullopt;
    return negative ? -value : value;
}

// _wtoi and _wtol: leading blanks, a sign and digits; out-of-range values stop at the limits.
LONG ToLong(const wchar_t* text)
{
    const std::optional<long long> plain = PlainDecimal(text);
    const long long value = plain ? *plain : std::wcstoll(text, nullptr, 10);
    return static_cast<LONG>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

CStdStr Formatted(const wchar_t* format, const kirva::fmt::FormatArg& value)
{
    CStdStr text;
    text.FormatArgs(format, std::span<const kirva::fmt::FormatArg>(&value, 1));
    return text;
}

// Readable: the kernel can copy from it into a pipe. Writable: it can copy
// the same bytes back into it. EFAULT tells either apart from mapped memory.
bool IsReadableAndWritable(const void* pointer, std::size_t size)
{
    static std::mutex lock;
    static int pipeEnds[2] = {-1, -1};
    std::lock_guard guard(lock);
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return true;  // nothing to check with
    if (::write(pipeEnds[1], pointer, size) != static_cast<ssize_t>(size))
        return false;
    return ::read(pipeEnds[0], const_cast<void*>(pointer), size) == static_cast<ssize_t>(size);
}

}  // namespace

// As "%d", "%ld", "%I64d", "%u" and "%lu" give it: records set thousands of
// numbers, the formatter is too slow for that.
CStdStr XTreeDecimal(long long value)
{
    // Most numbers a record holds (kinds, types, sizes, counts) are one digit.
    if (value >= 0 && value <= 9)
        return CStdStr(1, static_cast<wchar_t>(L'0' + value));
    wchar_t digits[24];
    wchar_t* const end = digits + 24;
    wchar_t* p = end;
    unsigned long long rest = value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--p = static_cast<wchar_t>(L'0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (value < 0)
        *--p = L'-';
    return CStdStr(p, static_cast<std::size_t>(end - p));
}

void checkValidPtr(const void* pointer, std::size_t size)
{
    if (pointer && !IsReadableAndWritable(pointer, size))
        ThrowRuntimeError(L"checkValidPtr() found a garbage pointer.", "coolmacros", __LINE__);
}

void ReportTreeTooDeep(const wchar_t* reader)
{
    CKirvaRunTime::Error(L"%s refused a document nested deeper than %u levels.", reader,
                         static_cast<unsigned>(kMaxTreeDepth));
}

// The caller's name is kept: it has been allocated already, and sharing it
// would cost a lookup and a free on every insert.
CXTreeNode::CXTreeNode(CStdStr name, CStdStr text, const XTreeAttributes* attributes) : m_strText(std::move(text))
{
    // The name last: what fails before it frees itself with the members.
    if (attributes && !attributes->empty())
        m_pAttributes = std::make_unique<XTreeAttributes>(*attributes);
    setOwnName(std::move(name));
}

static_assert(sizeof(CXTreeNode) <= 96, "a node is kept to a cache line and a half");

const CStdStr& CXTreeNode::NoText()
{
    static const CStdStr none;
    return none;
}

constinit const XTreeAttributes CXTreeNode::kNoAttributes{};

void CXTreeNode::setOwnName(CStdStr name)
{
    if (CStdStr* own = ownName()) {
        *own = std::move(name);
        return;
    }
    m_name = 0;
    if (name.empty())
        return;
    auto* made = new CStdStr(std::move(name));
    m_name = reinterpret_cast<std::uintptr_t>(made) | kOwnName;
}

XTreeAttributes& CXTreeNode::ownAttributes()
{
    if (!m_pAttributes)
        m_pAttributes = std::make_unique<XTreeAttributes>();
    return *m_pAttributes;
}

void CXTreeNode::setAttributes(XTreeAttributes attributes)
{
    if (m_pAttributes)
        *m_pAttributes = std::move(attributes);
    else if (!attributes.empty())
        m_pAttributes = std::make_unique<XTreeAttributes>(std::move(attributes));
}

void CXTreeNodeDisposer::operator()(CXTreeNode* node) const noexcept
{
    CXTreeArena* arena = node->m_pArena;
    if (!arena) {
        delete node;
        return;
    }
    node->~CXTreeNode();
    arena->release(node);
}

CXTreeNode::Owned CXTreeNode::make(CXTreeArena* arena, CStdStr name, CStdStr text, const XTreeAttributes* attributes)
{
    if (!arena)
        return Owned(new CXTreeNode(std::move(name), std::move(text), attributes));
    void* room = arena->allocate();
    try {
        Owned node(new (room) CXTreeNode(std::move(name), std::move(text), attributes));
        node->m_pArena = arena;
        return node;
    } catch (...) {
        arena->release(room);
        throw;
    }
}

CXTreeNode::Owned CXTreeNode::make(CXTreeArena* arena, const CXTreeName& name)
{
    Owned node(arena ? new (arena->allocate()) CXTreeNode(name) : new CXTreeNode(name));
    node->m_pArena = arena;
    return node;
}

CXTreeNode::Owned CXTreeNode::makeCopy(CXTreeArena* arena, const CXTreeNode& other)
{
    const CXTreeName* shared = other.sharedName();
    if (!shared)
        return make(arena, other.name(), other.m_strText, other.m_pAttributes.get());
    Owned node = make(arena, *shared);
    node->m_strText = other.m_strText;
    if (other.m_pAttributes && !other.m_pAttributes->empty())
        node->m_pAttributes = std::make_unique<XTreeAttributes>(*other.m_pAttributes);
    return node;
}

void CXTreeNode::empty() noexcept
{
    dropOwnName();
    m_strText.clear();
    if (m_pAttributes)
        m_pAttributes->clear();
    m_attributeCursor = 0;
}

CXTreeNode* CXTreeNode::appendChild(CStdStr name, CStdStr text, const XTreeAttributes* attributes)
{
    return adoptChild(make(m_pArena, std::move(name), std::move(text), attributes));
}

CXTreeNode* CXTreeNode::appendSibling(CStdStr name, CStdStr text, const XTreeAttributes* attributes)
{
    // A node without parent takes no siblings (and makes none).
    return parent() ? adoptSibling(make(m_pArena, std::move(name), std::move(text), attributes)) : nullptr;
}

CXTreeNode* CXTreeNode::appendChildCopy(const CXTreeNode& other) { return adoptChild(makeCopy(m_pArena, other)); }

CXTreeNode* CXTreeNode::appendSiblingCopy(const CXTreeNode& other)
{
    return parent() ? adoptSibling(makeCopy(m_pArena, other)) : nullptr;
}

void CXTreeNode::assign(const CXTreeNode& other)
{
    if (&other == this)
        return;
    CStdStr text = other.m_strText;
    XTreeAttributes attributes = other.attributes();
    if (const CXTreeName* shared = other.sharedName())
        setSharedName(*shared);
    else
        setOwnName(other.name());
    m_strText.swap(text);
    setAttributes(std::move(attributes));
    m_attributeCursor = 0;
}

CStdStr CXTreeNode::getPath() const
{
    CStdStr path = name();
    for (const CXTreeNode* node = parent(); node; node = node->parent())
        path = node->name() + L"/" + path;
    return path;
}

bool CXTreeNode::isValid() const
{
    try {
        checkValidPtr(nextSibling(), sizeof(CXTreeNode));
        checkValidPtr(firstChild(), sizeof(CXTreeNode));
        checkValidPtr(parent(), sizeof(CXTreeNode));
        return !name().empty();
    } catch (const CKirvaRunTime::CRuntimeException&) {
        return false;
    }
}

LONG XTreeTextToLong(const wchar_t* text) { return ToLong(text); }
int CXTreeNode::asInt() const { return ToLong(m_strText.c_str()); }
LONG CXTreeNode::asLong() const { return ToLong(m_strText.c_str()); }
LONGLONG CXTreeNode::asInt64() const
{
    const std::optional<long long> plain = PlainDecimal(m_strText.c_str());
    return plain ? *plain : std::wcstoll(m_strText.c_str(), nullptr, 10);
}
double CXTreeNode::asDouble() const { return std::wcstod(m_strText.c_str(), nullptr); }
bool CXTreeNode::asBool() const { return m_strText == L"1" || m_strText == L"true"; }

void CXTreeNode::setString(const CStdStr& text)
{
    if (&text != &m_strText)
        m_strText = text;
}

void CXTreeNode::setShort(short value) { m_strText = XTreeDecimal(value); }
void CXTreeNode::setInt(int value) { m_strText = XTreeDecimal(value); }
void CXTreeNode::setLong(LONG value) { m_strText = XTreeDecimal(value); }
void CXTreeNode::setInt64(LONGLONG value) { m_strText = XTreeDecimal(value); }
void CXTreeNode::setDouble(double value) { m_strText = Formatted(L"%f", value); }
void CXTreeNode::setUShort(unsigned short value) { m_strText = XTreeDecimal(value); }

bool CXTreeNode::clamps() const
{
    return std::any_of(std::begin(kClampedNames), std::end(kClampedNames),
                       [&](const wchar_t* n) { return name() == n; });
}

void CXTreeNode::setUInt(UINT value) { m_strText = XTreeDecimal(clamps() ? std::min(value, kClampLimit) : value); }
void CXTreeNode::setULong(ULONG value) { m_strText = XTreeDecimal(clamps() ? std::min(value, kClampLimit) : value); }

XTreeAttribute* CXTreeNode::findAttribute(const wchar_t* name)
{
    return const_cast<XTreeAttribute*>(std::as_const(*this).findAttribute(name));
}

const XTreeAttribute* CXTreeNode::findAttribute(const wchar_t* name) const
{
    if (!name)
        return nullptr;
    // The name is measured once, not for every attribute it is compared with.
    const std::wstring_view wanted(name);
    if (!m_pAttributes)
        return nullptr;
    const auto it = std::find_if(m_pAttributes->begin(), m_pAttributes->end(), [&](const XTreeAttribute& a) { return a.first == wanted; });
    return it == m_pAttributes->end() ? nullptr : &*it;
}

bool CXTreeNode::hasAttribute(const wchar_t* name) const { return findAttribute(name) != nullptr; }

const wchar_t* CXTreeNode::getAttribute(const wchar_t* name) const
{
    const XTreeAttribute* attribute = findAttribute(name);
    return attribute ? attribute->second.c_str() : L"";
}

int CXTreeNode::getAttributeInt(const wchar_t* name, int& out) const { return out = ToLong(getAttribute(name)); }
LONG CXTreeNode::getAttributeLong(const wchar_t* name, LONG& out) const { return out = ToLong(getAttribute(name)); }

ULONG CXTreeNode::getAttributeULong(const wchar_t* name) const
{
    const wchar_t* text = getAttribute(name);
    const std::optional<long long> plain = PlainDecimal(text);
    return static_cast<ULONG>(plain ? static_cast<unsigned long long>(*plain) : std::wcstoul(text, nullptr, 10));
}

bool CXTreeNode::getAttributeBool(const wchar_t* name, bool& out) const
{
    const std::wstring_view value = getAttribute(name);
    return out = value == L"true" || value == L"1";
}

bool CXTreeNode::getFirstAttribute(CStdStr& name, CStdStr& value)
{
    m_attributeCursor = 0;
    return getNextAttribute(name, value);
}

bool CXTreeNode::getNextAttribute(CStdStr& name, CStdStr& value)
{
    if (!m_pAttributes || m_attributeCursor >= m_pAttributes->size())
        return false;
    name = (*m_pAttributes)[m_attributeCursor].first;
    value = (*m_pAttributes)[m_attributeCursor].second;
    ++m_attributeCursor;
    return true;
}

void CXTreeNode::setAttribute(const wchar_t* name, const wchar_t* text)
{
    if (!name)
        return;
    if (XTreeAttribute* attribute = findAttribute(name))
        attribute->second = text ? text : L"";
    else
        addAttribute(name, text ? text : L"");
}

void CXTreeNode::incrementAttribute(const wchar_t* name)
{
    // A count of at most nine digits without a leading zero (what the counters
    // write) takes the one in place: no number read, no new text.
    constexpr std::size_t kInPlaceDigits = 9;
    XTreeAttribute* attribute = findAttribute(name);
    CStdStr* digits = attribute ? &attribute->second : nullptr;
    const auto plainCount = [](const CStdStr& text) {
        return !text.empty() && text.size() <= kInPlaceDigits && (text[0] != L'0' || text.size() == 1) &&
               std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    if (!digits || !plainCount(*digits)) {
        setAttributeString(name, XTreeDecimal(static_cast<ULONG>(getAttributeULong(name) + 1)));
        return;
    }
    std::size_t at = digits->size();
    while (at > 0 && (*digits)[at - 1] == L'9')
        (*digits)[--at] = L'0';
    if (at == 0)
        digits->insert(digits->begin(), L'1');
    else
        ++(*digits)[at - 1];
}

void CXTreeNode::setAttributeInt(const wchar_t* name, int value) { setAttributeString(name, XTreeDecimal(value)); }

void CXTreeNode::setAttributeUInt(const wchar_t* name, UINT value)
{
    setAttributeString(name, XTreeDecimal(clamps() ? std::min(value, kClampLimit) : value));
}

void CXTreeNode::setAttributeULong(const wchar_t* name, ULONG value)
{
    setAttributeString(name, XTreeDecimal(clamps() ? std::min(value, kClampLimit) : value));
}

void CXTreeNode::setFirstAttributeValue(const CStdStr& name, const CStdStr& value)
{
    if (XTreeAttribute* attribute = findAttribute(name.c_str()))
        attribute->second = value;
}

std::size_t CXTreeNode::memoryUsage() const
{
    const CStdStr* own = ownName();
    std::size_t bytes = 92 + 2 * ((own ? own->capacity() : 0) + m_strText.capacity());  // a shared name is not counted
    for (const auto& [name, value] : attributes())
        bytes += 2 * (name.capacity() + value.capacity());
    return bytes;
}

namespace {

// Blocks grow from 16 nodes to 256, so a small tree stays small, and no
// block is so large that freeing it makes the allocator gather its free lists.
constexpr std::size_t kFirstBlockNodes = 16;
constexpr std::size_t kLargestBlockNodes = 256;
constexpr std::size_t kRoomBytes = (sizeof(CXTreeNode) + alignof(CXTreeNode) - 1) / alignof(CXTreeNode) * alignof(CXTreeNode);

constexpr std::size_t BlockBytes(std::size_t block)
{
    return (block < 4 ? kFirstBlockNodes << block : kLargestBlockNodes) * kRoomBytes;
}

}  // namespace

void* CXTreeArena::allocate()
{
    if (m_free) {
        FreeRoom* room = m_free;
        m_free = room->next;
        return room;
    }
    if (m_next == m_end)
        startBlock();
    void* room = m_next;
    m_next += kRoomBytes;
    return room;
}

void CXTreeArena::startBlock()
{
    if (m_used == m_blocks.size())
        m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(BlockBytes(m_used)));
    m_next = m_blocks[m_used].get();
    m_end = m_next + BlockBytes(m_used);
    ++m_used;
}

void CXTreeArena::rewindToFirst() noexcept
{
    m_free = nullptr;
    if (m_blocks.empty())
        return;
    m_used = 1;
    m_next = m_blocks.front().get() + kRoomBytes;
    m_end = m_blocks.front().get() + BlockBytes(0);
}

void CXTreeArena::release(void* room) noexcept
{
    m_free = new (room) FreeRoom{m_free};
}
