// CXTree: the element tree of the system's small XML documents. Elements hang
// below an artificial root named "CXTree"; a name index over all elements
// (exact comparison, equal names in the order entered) makes lookups by tag
// name constant-time. It is built lazily unless the tree indexes on insertion.
// The nodes live in the tree's arena.
// The text form is in XTreeText.cpp, the binary form and files in
// XTreeBinary.cpp and XTreeFile.cpp.
#pragma once

#include "common/xtree/XTreeNode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class base_transform_io;
class CBinaryFile;
class CDynBinBuffer;

// The children of one list element of a binary form, read apart from the
// rest of the form without making their elements: each child of each child
// (a row) as its name and text, in the form's order. Offsets and lengths are
// in UTF-16 units of `data`, which must outlive them.
struct CXTreeBinaryRows
{
    struct Leaf
    {
        std::uint32_t row;
        std::uint32_t name, nameUnits;
        std::uint32_t text, textUnits;
    };
    const unsigned char* data = nullptr;
    std::uint32_t rows = 0;
    std::vector<Leaf> leaves;
    // The units cut out of the form: the list's children with their tags.
    std::uint32_t cutFrom = 0, cutTo = 0;

    bool nameIs(const Leaf& leaf, std::wstring_view name) const;
    void text(const Leaf& leaf, std::wstring& out) const;
    // The text's units, for texts known to be plain ASCII digits and the like.
    std::u16string_view units(const Leaf& leaf) const;
};

// Cuts the children of the form's first element named `list` out: `rest`
// takes the form with the element kept childless (its attributes stay) and
// `rows` the children's children. False, with nothing cut, when the form
// holds no such element with children, or is not well formed.
bool CutXTreeBinaryList(const void* data, std::size_t byteLength, std::wstring_view list, std::string& rest,
                        CXTreeBinaryRows& rows);
// The other way: `whole` takes `rest` (a form whose first element named
// `list` is childless, as CutXTreeBinaryList leaves it, perhaps changed
// elsewhere since) with the children cut out of `rows`' form put back into
// that element: the form the tree would give whole. False, with `whole`
// empty, when `rest` holds no such childless element or is not well formed.
bool PutXTreeBinaryListBack(const void* rest, std::size_t byteLength, std::wstring_view list,
                            const CXTreeBinaryRows& rows, std::string& whole);

// Walks elements in document order; the null node is the end.
class CXTreeIterator
{
public:
    CXTreeIterator(CXTreeNode* node = nullptr) : m_node(node) {}
    CXTreeNode* node() const { return m_node; }
    CXTreeNode& operator*() const { return *m_node; }
    CXTreeNode* operator->() const { return m_node; }
    bool operator==(const CXTreeIterator& other) const = default;
    CXTreeIterator& increment();
    CXTreeIterator postIncrement();
    CXTreeIterator& operator++() { return increment(); }

private:
    CXTreeNode* m_node;
};

class CXTree
{
public:
    explicit CXTree(bool indexOnInsert = false);
    CXTree(const CXTree& source, bool indexOnInsert);
    CXTree(const CXTree& other);
    CXTree& operator=(const CXTree& other);
    ~CXTree();

    // Exchanges header, elements, count and the index-on-insert flags; the
    // file I/O objects stay.
    void swap(CXTree& other);
    void clear();
    void removeAllElements();

    CXTreeNode* root() const { return m_root.get(); }
    CXTreeIterator begin() const { return m_root ? m_root->firstChild() : nullptr; }
    CXTreeIterator end() const { return {}; }
    // The artificial root that the elements hang below; end for a tree that
    // has never held an element.
    CXTreeIterator rootElement() const { return m_root.get(); }
    // The artificial root, made if the tree has none yet.
    CXTreeNode* ensureRoot();
    const CStdStr& header() const { return m_header; }
    void setHeader(const CStdStr& header) { m_header = header; }
    DWORD count() const { return m_count; }

    // The name and text are taken by value: a literal or a temporary moves
    // into the new element without another copy.
    CXTreeNode* insertElement(CStdStr name, CStdStr text, CXTreeNode* reference, bool asChild);
    CXTreeNode* insertElementWithAttributes(CStdStr name, CStdStr text, CXTreeNode* reference, bool asChild,
                                            const XTreeAttributes& attributes);
    // An element of a shared name (XTreeProgramName): nothing to copy, hash
    // or free for the name.
    CXTreeNode* insertElement(const CXTreeName& name, CStdStr text, CXTreeNode* reference, bool asChild,
                              XTreeAttributes attributes = {});
    // Appends elements of these shared names, in order and with empty texts,
    // below parent, in one pass: a record's row is made with the index grown
    // once, before the first, and no name's text or hash worked out. The
    // first element made (its siblings follow); null for no names.
    CXTreeNode* appendChildren(CXTreeNode& parent, std::span<const CXTreeName* const> names);
    // Below (or beside) the last element named parentName; an empty parent
    // name means the top level.
    CXTreeNode* addElement(const CStdStr& name, const CStdStr& text, const CStdStr& parentName, bool asChild,
                           const XTreeAttributes& attributes = {});

    void unlinkNode(CXTreeNode* node);
    void removeChildren(CXTreeNode* node);

    // The first element of that name; throws when there is none.
    CXTreeNode* getElement(std::wstring_view name);
    const CXTreeNode* getConstElement(std::wstring_view name) const;
    // The same for a shared name, whose hash is made already.
    CXTreeNode* getElement(const CXTreeName& name);
    // The last element of that name, or null.
    CXTreeNode* findIndexEntry(std::wstring_view name) const;
    CXTreeNode* findFirst(std::wstring_view name);
    bool findFirstElement(std::wstring_view name, CXTreeNode*& out);
    CXTreeNode* findNext();
    // The last element of that name whose attributes match the list.
    CXTreeNode* findFirstWithAttributes(std::wstring_view name, const XTreeAttributes& attributes);
    DWORD countElements(std::wstring_view name, bool ofFirstChild) const;

    // Searches below parent without the index; null arguments are not compared.
    static CXTreeNode* findChild(CXTreeNode* parent, const wchar_t* name, const wchar_t* text = nullptr,
                                 const wchar_t* attributeName = nullptr, const wchar_t* attributeValue = nullptr,
                                 bool directOnly = false);
    static CXTreeNode* findNextChild(CXTreeNode* parent, const wchar_t* name, const wchar_t* text = nullptr,
                                     const wchar_t* attributeName = nullptr, const wchar_t* attributeValue = nullptr,
                                     bool directOnly = false)
    {
        return findChild(parent, name, text, attributeName, attributeValue, directOnly);
    }
    static CXTreeNode* findChildByAttributes(CXTreeNode* parent, const wchar_t* name, const XTreeAttributes& attributes);
    static void checkIterator(const wchar_t* expectedName, const CXTreeIterator& it);
    static void checkIterator(const CXTreeName& expectedName, const CXTreeIterator& it);

    void copySubtree(const CXTreeNode* node, CXTree& destination) const;
    CXTreeNode* mergeTree(const CXTree& other, CXTreeNode* at, bool asChild);
    CXTreeNode* mergeAt(const CXTree& other, const CStdStr& name, bool asChild);
    void copySubtreeInto(const CXTreeNode* node, CXTree& destination, CXTreeNode* at, bool asChild) const;

    std::size_t memoryUsage() const;

    // Text form.
    void getXML(CStdStr& out, bool indent) const;
    bool parse(const CStdStr& text);

    // Binary form and files.
    void getBinary(CDynBinBuffer& buffer) const;
    bool parseBinary(const void* data, std::size_t byteLength);
    void setFileIO(base_transform_io* io, bool owns);
    bool SaveXTreeToFile(const wchar_t* path, bool indent, bool ansi);
    bool LoadXTreeFromFile(const wchar_t* path);

private:
    static constexpr std::uint32_t kNoEntry = UINT32_MAX;
    struct IndexEntry
    {
        CXTreeNode* node;
        std::uint32_t next;
    };
    struct IndexHead
    {
        std::uint32_t first;
        std::uint32_t last;
        std::uint32_t count;
    };
    // A distinct name of the index; count 0 marks a free slot.
    struct IndexSlot
    {
        std::wstring_view name;  // of an element in the tree
        const CXTreeName* shared = nullptr;  // that element's shared name, if it has one
        std::size_t hash = 0;
        IndexHead head{kNoEntry, kNoEntry, 0};
    };

    // Copies `first` with its descendants (and, unless onlyFirst, its later
    // siblings with theirs) below or behind `at`; returns the first copy.
    CXTreeNode* copyElements(const CXTreeNode& first, bool onlyFirst, CXTreeNode* at, bool asChild);
    // Appends below or behind the reference; null when that is impossible.
    // (Here, as canInsert and entered, for the inserts of every record.)
    static CXTreeNode* attach(CXTreeNode::Owned node, CXTreeNode* reference, bool asChild)
    {
        if (!reference)
            return nullptr;
        return asChild ? reference->adoptChild(std::move(node)) : reference->adoptSibling(std::move(node));
    }
    // False, with the ERROR record, when the reference takes no new element.
    static bool canInsert(const CXTreeNode* reference, bool asChild, const CStdStr& name, const CStdStr& text)
    {
        // A sibling needs a parent to hang below.
        return (reference && (asChild || reference->parent())) || refuseInsert(reference, asChild, name, text);
    }
    // The ERROR record of a refused insert; false.
    static bool refuseInsert(const CXTreeNode* reference, bool asChild, const CStdStr& name, const CStdStr& text);
    void enterSubtree(CXTreeNode* node);
    void entered(CXTreeNode* node)
    {
        ++m_count;
        if (m_indexOnInsert && !m_indexStale)
            addToIndex(node);
        else
            m_indexStale = true;
    }
    void markStale();
    // An empty index that is up to date (the tree holds no element).
    void clearIndex() const;
    // Ends every element below the root.
    void dropElements() noexcept;
    // Empties the tree for a parse: the elements' nodes become spares.
    void recycleElements();
    // A node for an element read from the binary form: a spare if there is
    // one, of the shared name or else of name.
    CXTreeNode::Owned makeReadNode(const CXTreeName* shared, const CStdStr& name);
    void refreshIndex() const;
    void addToIndex(CXTreeNode* node) const;
    // addToIndex's entry, with a slot free for a new name already.
    void enterInIndex(CXTreeNode* node, std::wstring_view name, std::size_t hash, const CXTreeName* shared) const;
    // The slot of that name, or the free slot where it would go.
    IndexSlot& indexSlot(std::wstring_view name, std::size_t hash, const CXTreeName* shared = nullptr) const;
    void growIndex() const;
    // The chain of elements of that name, or null.
    const IndexHead* indexHead(std::wstring_view name) const;
    const IndexHead* indexHead(std::wstring_view name, std::size_t hash, const CXTreeName* shared) const;
    // The first element of the chain; throws when there is none.
    const CXTreeNode* firstOf(const IndexHead* head, std::wstring_view name) const;
    base_transform_io& fileIO();

    base_transform_io* m_fileIO = nullptr;
    std::unique_ptr<base_transform_io> m_ownedFileIO;
    CStdStr m_header;
    std::unique_ptr<CXTreeArena> m_arena;  // before the root, which it outlives
    CXTreeNode::Owned m_root;
    // The emptied nodes of elements a parse replaced, with their texts'
    // buffers, for the elements of the next parse (a store walk parses
    // record after record into one tree): the last is taken first, and is
    // the node of the earliest element replaced.
    std::vector<CXTreeNode::Owned> m_spares;
    // The name index: each distinct name to its chain of entries, equal names
    // chained in the order entered. The names are an open-addressed table
    // (a power of two in size, at most half full) and the entries one array,
    // so building the index allocates nothing once the tree has been indexed.
    mutable std::vector<IndexSlot> m_slots;
    // The slots that hold a name, so that emptying the index writes only
    // those (a record's table is a few times larger than its names).
    mutable std::vector<std::uint32_t> m_usedSlots;
    mutable std::size_t m_names = 0;
    mutable std::vector<IndexEntry> m_entries;
    DWORD m_count = 0;
    // The entry of the last findFirst or findNext; reset whenever the index is rebuilt.
    mutable std::uint32_t m_iterCurrent = kNoEntry;
    bool m_indexOnInsert;
    mutable bool m_indexStale = true;
};

// True when the data begins with the magic of the binary form.
bool IsXTreeBinary(const void* data, std::size_t byteLength);

// Appends the texts of start's leaf children up to (not including) stop,
// each followed by the delimiter when it has a next sibling; maximum above 0
// stops after that many children. Returns the number of values.
using CsvTransform = void (*)(CStdStr& value);
DWORD AppendCSV(CStdStr& text, const CXTreeIterator& start, const CXTreeIterator& stop, const wchar_t* delimiter,
                CsvTransform transform = nullptr, DWORD maximum = 0);
// The same values as one UTF-16 row of a data file: separated by the
// delimiter, ended by lineEnd.
DWORD AppendCSVRow(CBinaryFile& file, const CXTreeIterator& start, const CXTreeIterator& stop, const wchar_t* delimiter,
                   const wchar_t* lineEnd, CsvTransform transform = nullptr, DWORD maximum = 0);
