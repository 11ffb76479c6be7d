// CXTreeNode: one element of a CXTree: a tag name, a text and an ordered
// attribute list (names may repeat), with typed readers and writers.
#pragma once

#include "common/xtree/TreeLinks.h"
#include "platform/com/Automation.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

using XTreeAttribute = std::pair<CStdStr, CStdStr>;
using XTreeAttributes = std::vector<XTreeAttribute>;

class CDynBinBuffer;
class CXTreeNode;

// A tag name shared by all the elements that bear it.
struct CXTreeName
{
    CStdStr text;
    std::string units;  // the text in UTF-16LE, as the binary form holds it
    std::size_t hash;  // XTreeNameHash of the text
    // The name's record of the binary form ('N', the units, a zero unit),
    // padded with zeros to whole blocks of sixteen bytes for the writer.
    std::string record;
};

// A text's value as CXTreeNode::asLong takes it.
LONG XTreeTextToLong(const wchar_t* text);

// The decimal text of an integer, as the elements' typed writers set it.
CStdStr XTreeDecimal(long long value);

// The hash of the trees' name indexes.
std::size_t XTreeNameHash(std::wstring_view name);
// The shared copy of a name; null for a long name, and for a new one once
// the table is full (documents from outside may name anything). Safe on any
// thread; shared names live as long as the process.
const CXTreeName* InternXTreeName(std::wstring_view name);
// The same for a name given as `count` UTF-16LE units (the binary form's),
// found without decoding it when this thread has met it before. Null: the
// name is not shared, and scratch holds it decoded.
const CXTreeName* InternXTreeNameUnits(const void* units, std::size_t count, std::wstring& scratch);
// The shared copy of a name the program itself writes (its record layouts):
// always made, whatever the table holds, so that the elements the program
// builds share their names with those it reads back. Not for outside names.
const CXTreeName& XTreeProgramName(std::wstring_view name);

// The blocks a tree's nodes live in. A freed node's room is taken by the
// next node made, and the blocks go with the tree: a tree of a thousand
// elements costs a handful of allocations, not one per element.
class CXTreeArena
{
public:
    CXTreeArena() = default;
    CXTreeArena(const CXTreeArena&) = delete;
    CXTreeArena& operator=(const CXTreeArena&) = delete;

    // Room for one node.
    void* allocate();
    void release(void* room) noexcept;
    // Every room but the first (a tree's root, made first) is free again,
    // without a release for each; the blocks stay for the next nodes.
    void rewindToFirst() noexcept;

private:
    struct FreeRoom
    {
        FreeRoom* next;
    };
    // The next block is the one being filled (made when there is none yet).
    [[gnu::noinline]] void startBlock();
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::size_t m_used = 0;  // blocks handed out from, the last one being filled
    std::byte* m_next = nullptr;  // the unused rest of the last block
    std::byte* m_end = nullptr;
    FreeRoom* m_free = nullptr;  // rooms of freed nodes
};

// Frees a node where it was made: in its tree's arena, or on the heap.
struct CXTreeNodeDisposer
{
    void operator()(CXTreeNode* node) const noexcept;
};

class CXTreeNode : public TTreeLinks<CXTreeNode, CXTreeNodeDisposer>
{
public:
    // A node on its own, on the heap or the stack; a tree makes its nodes in its arena.
    CXTreeNode(CStdStr name, CStdStr text, const XTreeAttributes* attributes = nullptr);
    ~CXTreeNode() { dropOwnName(); }

    const CStdStr& name() const
    {
        if (const CXTreeName* shared = sharedName())
            return shared->text;
        const CStdStr* own = ownName();
        return own ? *own : NoText();
    }
    // The name shared by every node of that name; null for a name of the node's own.
    const CXTreeName* sharedName() const
    {
        return m_name & kOwnName ? nullptr : reinterpret_cast<const CXTreeName*>(m_name);
    }
    const CStdStr& text() const { return m_strText; }
    const XTreeAttributes& attributes() const { return m_pAttributes ? *m_pAttributes : kNoAttributes; }

    // Appends without touching a tree's count or index.
    CXTreeNode* appendChild(CStdStr name, CStdStr text, const XTreeAttributes* attributes = nullptr);
    CXTreeNode* appendSibling(CStdStr name, CStdStr text, const XTreeAttributes* attributes = nullptr);
    CXTreeNode* appendChildCopy(const CXTreeNode& other);
    CXTreeNode* appendSiblingCopy(const CXTreeNode& other);
    // Copies name, text and attributes; links are untouched.
    void assign(const CXTreeNode& other);

    // "CXTree/..." down to this element.
    CStdStr getPath() const;
    bool isValid() const;

    int asInt() const;
    LONG asLong() const;
    LONGLONG asInt64() const;
    double asDouble() const;
    bool asBool() const;  // exactly "1" or "true"
    // A new string the caller owns.
    BSTR asBSTR() const { return m_strText; }

    bool isNamed(const wchar_t* wanted) const { return name() == wanted; }
    // Shared names are one object per text: equal pointers are equal names.
    bool isNamed(const CXTreeName& wanted) const
    {
        return m_name == reinterpret_cast<std::uintptr_t>(&wanted) || name() == wanted.text;
    }
    bool equalsText(const wchar_t* text) const { return m_strText == text; }
    bool equalsInt(int value) const { return asInt() == value; }
    bool equalsLong(LONG value) const { return asLong() == value; }

    void setText(const wchar_t* text) { m_strText = text ? text : L""; }
    void setText(CStdStr&& text) { m_strText = std::move(text); }
    void setString(const CStdStr& text);
    void setBSTR(const BSTR& text) { m_strText = text; }
    void setBool(bool value) { m_strText = value ? L"1" : L"0"; }
    void setShort(short value);
    void setInt(int value);
    void setLong(LONG value);
    void setInt64(LONGLONG value);
    void setDouble(double value);
    void setUShort(unsigned short value);
    // These two write 2147483647 for values from 0x80000000 on when the
    // element is one of the size counters that readers take as signed.
    void setUInt(UINT value);
    void setULong(ULONG value);

    bool hasAttribute(const wchar_t* name) const;
    // The value of the first attribute of that name, or an empty text.
    const wchar_t* getAttribute(const wchar_t* name) const;
    void getAttributeString(const wchar_t* name, CStdStr& out) const { out = getAttribute(name); }
    int getAttributeInt(const wchar_t* name, int& out) const;
    LONG getAttributeLong(const wchar_t* name, LONG& out) const;
    // As wcstoul reads the value (no clamping), cut to 32 bits.
    ULONG getAttributeULong(const wchar_t* name) const;
    bool getAttributeBool(const wchar_t* name, bool& out) const;
    // The pairs in order; false at the end.
    bool getFirstAttribute(CStdStr& name, CStdStr& value);
    bool getNextAttribute(CStdStr& name, CStdStr& value);
    void addAttribute(const CStdStr& name, const CStdStr& value) { ownAttributes().emplace_back(name, value); }
    // Replaces the list: one made whole moves in.
    void setAttributes(XTreeAttributes attributes);
    // Changes the first attribute of that name, or appends one.
    void setAttribute(const wchar_t* name, const wchar_t* text);
    void setAttributeString(const wchar_t* name, const CStdStr& text) { setAttribute(name, text.c_str()); }
    void setAttributeInt(const wchar_t* name, int value);
    void setAttributeUInt(const wchar_t* name, UINT value);
    void setAttributeULong(const wchar_t* name, ULONG value);
    void setAttributeBool(const wchar_t* name, bool value) { setAttribute(name, value ? L"1" : L"0"); }
    // One more in the first attribute of that name, read as getAttributeULong
    // reads it and written as setAttributeString(name, XTreeDecimal(...)) would
    // write it (no clamping); appended as "1" when there is none.
    void incrementAttribute(const wchar_t* name);
    // Sets the value of the first attribute of that name (binary reader).
    void setFirstAttributeValue(const CStdStr& name, const CStdStr& value);

    // Writes the element's start records of the binary form; true when the
    // element is complete, false when its children follow.
    bool appendToByteBuffer(CDynBinBuffer& buffer) const;

    std::size_t memoryUsage() const;

private:
    friend class CXTree;
    friend struct CXTreeNodeDisposer;
    // A node made in the arena, or on the heap without one.
    static Owned make(CXTreeArena* arena, CStdStr name, CStdStr text, const XTreeAttributes* attributes);
    static Owned make(CXTreeArena* arena, const CXTreeName& name);
    // A copy of name, text and attributes in the arena.
    static Owned makeCopy(CXTreeArena* arena, const CXTreeNode& other);
    explicit CXTreeNode(const CXTreeName& name) : m_name(reinterpret_cast<std::uintptr_t>(&name)) {}
    // No name, text or attribute left; the texts keep their buffers for
    // the element that takes the node next.
    void empty() noexcept;
    std::size_t nameHash() const
    {
        const CXTreeName* shared = sharedName();
        return shared ? shared->hash : XTreeNameHash(name());
    }
    // The empty name and list that nodes without their own return.
    static const CStdStr& NoText();
    static constinit const XTreeAttributes kNoAttributes;
    CStdStr* ownName() const { return m_name & kOwnName ? reinterpret_cast<CStdStr*>(m_name & ~kOwnName) : nullptr; }
    void setSharedName(const CXTreeName& name)
    {
        dropOwnName();
        m_name = reinterpret_cast<std::uintptr_t>(&name);
    }
    // A name of the node's own (none for an empty one).
    void setOwnName(CStdStr name);
    void dropOwnName() noexcept
    {
        delete ownName();
        m_name = 0;
    }
    // The list, made when the node has none.
    XTreeAttributes& ownAttributes();
    // The room that the start records take at most, and the children's mark
    // behind them.
    std::size_t binaryStartRoom() const;
    // Writes the start records at out, which has that room; their end.
    // complete: the element ends there (else its children follow).
    unsigned char* writeBinaryStart(unsigned char* out, bool& complete) const;
    XTreeAttribute* findAttribute(const wchar_t* name);
    const XTreeAttribute* findAttribute(const wchar_t* name) const;
    bool clamps() const;

    // A record's tree has a thousand nodes, made by one thread, written out
    // and freed by others: each node is kept to a cache line and a half
    // (96 bytes), its rarer parts (a name of its own, attributes) apart.
    static constexpr std::uintptr_t kOwnName = 1;
    CXTreeArena* m_pArena = nullptr;  // where the node lives; null: on the heap
    // The shared name (a CXTreeName), or with kOwnName set a CStdStr on the
    // heap that the node owns; 0 for an empty name.
    std::uintptr_t m_name = 0;
    CStdStr m_strText;
    std::unique_ptr<XTreeAttributes> m_pAttributes;  // null: none
    std::uint32_t m_attributeCursor = 0;
};

// The readers of the tag trees refuse documents nested deeper than this: real
// documents stay far below it, and it bounds the indented text (one tab per
// level) and the walks' stacks.
constexpr std::size_t kMaxTreeDepth = 256;
// The ERROR record of a refused document.
void ReportTreeTooDeep(const wchar_t* reader);

// Null passes; any other pointer must point at memory the process can read
// and write, else the ERROR record and a CRuntimeException.
void checkValidPtr(const void* pointer, std::size_t size);
