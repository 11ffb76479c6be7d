#include "common/xtree/XTree.h"

#include "common/fileio/base_transform_io.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/util/BinaryFile.h"
#include "common/xtree/SecretElements.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

constexpr const char* kSource = "xtree";
constexpr const wchar_t* kRootName = L"CXTree";
constexpr DWORD kCopyCategory = 0x10000;  // G-17

bool AttributesMatch(const CXTreeNode& node, const XTreeAttributes& wanted)
{
    return std::all_of(wanted.begin(), wanted.end(),
                       [&](const XTreeAttribute& a) { return a.second == node.getAttribute(a.first.c_str()); });
}

}  // namespace

CXTreeIterator& CXTreeIterator::increment()
{
    if (m_node)
        m_node = m_node->nextInDocument();
    return *this;
}

CXTreeIterator CXTreeIterator::postIncrement()
{
    CXTreeIterator before = *this;
    increment();
    return before;
}

CXTree::CXTree(bool indexOnInsert) : m_indexOnInsert(indexOnInsert) {}

CXTree::CXTree(const CXTree& source, bool indexOnInsert) : CXTree(indexOnInsert)
{
    m_header = source.m_header;
    if (!source.m_root)
        return;
    ensureRoot();
    if (const CXTreeNode* first = source.m_root->firstChild())
        copyElements(*first, false, m_root.get(), true);
    m_count = source.m_count;
}

CXTree::CXTree(const CXTree& other) : CXTree(false) { *this = other; }

CXTree& CXTree::operator=(const CXTree& other)
{
    if (this != &other) {
        CXTree copy(other, other.m_indexOnInsert);
        swap(copy);
    }
    return *this;
}

CXTree::~CXTree()
{
    try {
        m_ownedFileIO.reset();
        clear();
    } catch (...) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Unknown exception thrown and stopped in ~CXTree()");
    }
}

void CXTree::swap(CXTree& other)
{
    std::swap(m_header, other.m_header);
    std::swap(m_arena, other.m_arena);
    std::swap(m_root, other.m_root);
    std::swap(m_count, other.m_count);
    std::swap(m_indexOnInsert, other.m_indexOnInsert);
    // The indexes name the elements, which move with their trees.
    std::swap(m_slots, other.m_slots);
    std::swap(m_usedSlots, other.m_usedSlots);
    std::swap(m_names, other.m_names);
    std::swap(m_entries, other.m_entries);
    std::swap(m_indexStale, other.m_indexStale);
    m_iterCurrent = other.m_iterCurrent = kNoEntry;
    for (CXTree* tree : {this, &other})
        if (tree->m_indexOnInsert)
            tree->refreshIndex();
}

void CXTree::clear()
{
    dropElements();
    m_root.reset();
    m_arena.reset();
    m_count = 0;
    markStale();
}

void CXTree::removeAllElements()
{
    dropElements();
    m_count = 0;
    // A record is emptied and refilled for every page: its first lookups
    // find an index to add to, not one to rebuild.
    clearIndex();
}

void CXTree::dropElements() noexcept
{
    if (!m_root)
        return;
    m_spares.clear();
    // The elements live in the arena behind the root, which was made first,
    // and the arena takes all their rooms back at once. A record's nodes
    // were written last by another thread: each is read once, in document
    // order, and only what it owns apart (its text, a name of its own, its
    // attributes) is freed; its links are left unwritten, the room is reused
    // as it stands.
    CXTreeArena* const arena = m_arena.get();
    CXTreeNode* const top = m_root.get();
    std::vector<CXTreeNode*> foreign;  // not of the arena: freed once no longer read
    for (CXTreeNode* node = top->firstChild(); node;) {
        CXTreeNode* const next = node->nextInDocument(top);
        delete node->ownName();
        std::destroy_at(&node->m_pAttributes);
        std::destroy_at(&node->m_strText);
        if (node->m_pArena != arena)
            foreign.push_back(node);
        node = next;
    }
    static_cast<void>(top->releaseChildren().release());
    for (CXTreeNode* node : foreign) {
        if (node->m_pArena)
            node->m_pArena->release(node);
        else
            ::operator delete(node);
    }
    arena->rewindToFirst();
}

void CXTree::recycleElements()
{
    if (m_root) {
        // The nodes come in document order: reversed, the next parse takes
        // each element's node from the same place in the tree before, whose
        // texts are likely of a size. (A parse ends with no spares left.)
        m_spares.reserve(m_count);
        CXTreeArena* arena = m_arena.get();
        CXTreeNode::dismantle(m_root->releaseChildren(), [this, arena](CXTreeNode* node) {
            CXTreeNode::Owned owned(node);
            if (node->m_pArena == arena && m_spares.size() < m_spares.capacity()) {
                node->empty();
                m_spares.push_back(std::move(owned));
            }
        });
        std::reverse(m_spares.begin(), m_spares.end());
    }
    m_count = 0;
    clearIndex();
}

CXTreeNode::Owned CXTree::makeReadNode(const CXTreeName* shared, const CStdStr& name)
{
    if (m_spares.empty())
        return shared ? CXTreeNode::make(m_arena.get(), *shared)
                      : CXTreeNode::make(m_arena.get(), name, CStdStr(), nullptr);
    CXTreeNode::Owned node = std::move(m_spares.back());
    m_spares.pop_back();
    if (shared)
        node->setSharedName(*shared);
    else
        node->setOwnName(name);
    return node;
}

CXTreeNode* CXTree::ensureRoot()
{
    if (!m_arena)
        m_arena = std::make_unique<CXTreeArena>();
    if (!m_root)
        m_root = CXTreeNode::make(m_arena.get(), kRootName, CStdStr(), nullptr);
    return m_root.get();
}

void CXTree::markStale()
{
    // The slots are emptied when the index is next built.
    m_names = 0;
    m_entries.clear();
    m_iterCurrent = kNoEntry;
    m_indexStale = true;
}

void CXTree::clearIndex() const
{
    for (const std::uint32_t used : m_usedSlots)
        m_slots[used] = IndexSlot{};
    m_usedSlots.clear();
    m_names = 0;
    m_entries.clear();
    m_iterCurrent = kNoEntry;
    m_indexStale = false;
}

void CXTree::refreshIndex() const
{
    if (!m_indexStale)
        return;
    clearIndex();
    m_indexStale = true;  // until every element is in
    m_entries.reserve(m_count);
    for (CXTreeIterator it = begin(); it != end(); it.increment())
        addToIndex(it.node());
    m_indexStale = false;
}

inline CXTree::IndexSlot& CXTree::indexSlot(std::wstring_view name, std::size_t hash, const CXTreeName* shared) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        IndexSlot& slot = m_slots[i];
        if (slot.head.count == 0 || (shared && slot.shared == shared) || (slot.hash == hash && slot.name == name))
            return slot;
    }
}

void CXTree::growIndex() const
{
    constexpr std::size_t kFirstSlots = 64;
    std::vector<IndexSlot> old(m_slots.empty() ? kFirstSlots : 2 * m_slots.size());
    old.swap(m_slots);
    m_usedSlots.clear();
    for (const IndexSlot& slot : old) {
        if (slot.head.count == 0)
            continue;
        IndexSlot& moved = indexSlot(slot.name, slot.hash, slot.shared);
        moved = slot;
        m_usedSlots.push_back(static_cast<std::uint32_t>(&moved - m_slots.data()));
    }
}

void CXTree::addToIndex(CXTreeNode* node) const
{
    if (2 * (m_names + 1) > m_slots.size())
        growIndex();
    enterInIndex(node, node->name(), node->nameHash(), node->sharedName());
}

// Inlined: a record's rows enter fourteen elements each, one after the other.
[[gnu::always_inline]] inline void CXTree::enterInIndex(CXTreeNode* node, std::wstring_view name, std::size_t hash,
                                                        const CXTreeName* shared) const
{
    const auto entry = static_cast<std::uint32_t>(m_entries.size());
    m_entries.push_back({node, kNoEntry});
    IndexSlot& slot = indexSlot(name, hash, shared);
    if (slot.head.count == 0) {
        slot = {name, shared, hash, {entry, entry, 1}};
        m_usedSlots.push_back(static_cast<std::uint32_t>(&slot - m_slots.data()));
        ++m_names;
        return;
    }
    m_entries[slot.head.last].next = entry;
    slot.head.last = entry;
    ++slot.head.count;
}

const CXTree::IndexHead* CXTree::indexHead(std::wstring_view name) const
{
    return indexHead(name, XTreeNameHash(name), nullptr);
}

const CXTree::IndexHead* CXTree::indexHead(std::wstring_view name, std::size_t hash, const CXTreeName* shared) const
{
    refreshIndex();
    if (m_names == 0)
        return nullptr;
    const IndexSlot& slot = indexSlot(name, hash, shared);
    return slot.head.count > 0 ? &slot.head : nullptr;
}

void CXTree::enterSubtree(CXTreeNode* node)
{
    entered(node);
    for (CXTreeNode* n = node->firstChild(); n; n = n->nextInDocument(node))
        entered(n);
}

CXTreeNode* CXTree::insertElement(CStdStr name, CStdStr text, CXTreeNode* reference, bool asChild)
{
    return insertElementWithAttributes(std::move(name), std::move(text), reference, asChild, {});
}

bool CXTree::refuseInsert(const CXTreeNode* reference, bool asChild, const CStdStr& name, const CStdStr& text)
{
    CKirvaRunTime::Error(L"Failed to insert CXTreeElement*:\nPrevious(%s) - %s\nChild - %s\nElement(%s) - %s",
                         reference ? reference->name() : CStdStr(),
                         reference ? kirva::xtree::LoggedText(reference->name(), reference->text()) : CStdStr(),
                         asChild ? L"true" : L"false", name, kirva::xtree::LoggedText(name, text));
    return false;
}

CXTreeNode* CXTree::insertElement(const CXTreeName& name, CStdStr text, CXTreeNode* reference, bool asChild,
                                  XTreeAttributes attributes)
{
    if (!canInsert(reference, asChild, name.text, text))
        return nullptr;
    CXTreeNode::Owned made = CXTreeNode::make(reference->m_pArena, name);
    made->m_strText = std::move(text);
    // Most elements have none: the new node's empty list stays as it is.
    if (!attributes.empty())
        made->m_pAttributes = std::make_unique<XTreeAttributes>(std::move(attributes));
    CXTreeNode* node = attach(std::move(made), reference, asChild);
    entered(node);
    return node;
}

CXTreeNode* CXTree::appendChildren(CXTreeNode& parent, std::span<const CXTreeName* const> names)
{
    const bool indexed = m_indexOnInsert && !m_indexStale;
    if (indexed) {
        // Room for every name being new, made before the first node.
        while (2 * (m_names + names.size()) > m_slots.size())
            growIndex();
    } else {
        m_indexStale = true;
    }
    CXTreeNode* first = nullptr;
    for (const CXTreeName* name : names) {
        CXTreeNode* node = parent.adoptChild(CXTreeNode::make(parent.m_pArena, *name));
        ++m_count;
        if (indexed)
            enterInIndex(node, name->text, name->hash, name);
        if (!first)
            first = node;
    }
    return first;
}

CXTreeNode* CXTree::insertElementWithAttributes(CStdStr name, CStdStr text, CXTreeNode* reference, bool asChild,
                                                const XTreeAttributes& attributes)
{
    if (!canInsert(reference, asChild, name, text))
        return nullptr;
    // The node lives where its parent lives.
    CXTreeNode* node = attach(CXTreeNode::make(reference->m_pArena, std::move(name), std::move(text),
                                               attributes.empty() ? nullptr : &attributes),
                              reference, asChild);
    entered(node);
    return node;
}

CXTreeNode* CXTree::addElement(const CStdStr& name, const CStdStr& text, const CStdStr& parentName, bool asChild,
                               const XTreeAttributes& attributes)
{
    ensureRoot();
    CXTreeNode* reference = m_root.get();
    if (parentName.empty())
        asChild = true;
    else if (!(reference = findIndexEntry(parentName)))
        return nullptr;
    return insertElementWithAttributes(name, text, reference, asChild, attributes);
}

void CXTree::unlinkNode(CXTreeNode* node)
{
    CXTreeNode* parent = node ? node->parent() : nullptr;
    if (!parent) {
        VerifyFailed(kSource, __LINE__);
        return;
    }
    const DWORD removed = 1 + node->countDescendants();
    CXTreeNode::Owned taken = parent->unlinkChild(node);
    if (!taken) {
        VerifyFailed(kSource, __LINE__);
        return;
    }
    m_count -= std::min(removed, m_count);
    markStale();
}

void CXTree::removeChildren(CXTreeNode* node)
{
    if (!node)
        return;
    m_count -= std::min(node->countDescendants(), m_count);
    node->releaseChildren();
    markStale();
}

CXTreeNode* CXTree::getElement(std::wstring_view name) { return const_cast<CXTreeNode*>(getConstElement(name)); }

const CXTreeNode* CXTree::getConstElement(std::wstring_view name) const { return firstOf(indexHead(name), name); }

CXTreeNode* CXTree::getElement(const CXTreeName& name)
{
    return const_cast<CXTreeNode*>(firstOf(indexHead(name.text, name.hash, &name), name.text));
}

const CXTreeNode* CXTree::firstOf(const IndexHead* head, std::wstring_view name) const
{
    if (!head)
        ThrowRuntimeError(kirva::fmt::Wide(L"Could not find element with name \"%s\"", CStdStr(name)), kSource, __LINE__);
    return m_entries[head->first].node;
}

CXTreeNode* CXTree::findIndexEntry(std::wstring_view name) const
{
    const IndexHead* head = indexHead(name);
    return head ? m_entries[head->last].node : nullptr;
}

CXTreeNode* CXTree::findFirst(std::wstring_view name)
{
    const IndexHead* head = indexHead(name);
    m_iterCurrent = head ? head->first : kNoEntry;
    return head ? m_entries[head->first].node : nullptr;
}

bool CXTree::findFirstElement(std::wstring_view name, CXTreeNode*& out)
{
    out = findFirst(name);
    return out != nullptr;
}

CXTreeNode* CXTree::findNext()
{
    if (m_iterCurrent == kNoEntry || (m_iterCurrent = m_entries[m_iterCurrent].next) == kNoEntry)
        return nullptr;
    return m_entries[m_iterCurrent].node;
}

CXTreeNode* CXTree::findFirstWithAttributes(std::wstring_view name, const XTreeAttributes& attributes)
{
    const IndexHead* head = indexHead(name);
    m_iterCurrent = kNoEntry;
    for (std::uint32_t e = head ? head->first : kNoEntry; e != kNoEntry; e = m_entries[e].next)
        if (AttributesMatch(*m_entries[e].node, attributes))
            m_iterCurrent = e;
    return m_iterCurrent == kNoEntry ? nullptr : m_entries[m_iterCurrent].node;
}

DWORD CXTree::countElements(std::wstring_view name, bool ofFirstChild) const
{
    const IndexHead* head = indexHead(name);
    if (!head)
        return 0;
    if (!ofFirstChild)
        return head->count;
    const CXTreeNode* child = m_entries[head->first].node->firstChild();
    const IndexHead* children = child ? indexHead(child->name()) : nullptr;
    return children ? children->count : 0;
}

CXTreeNode* CXTree::findChild(CXTreeNode* parent, const wchar_t* name, const wchar_t* text, const wchar_t* attributeName,
                              const wchar_t* attributeValue, bool directOnly)
{
    if (!parent || !name)
        return nullptr;
    for (CXTreeNode* n = parent->firstChild(); n; n = directOnly ? n->nextSibling() : n->nextInDocument(parent)) {
        if (n->name() != name || (text && n->text() != text))
            continue;
        if (attributeName && !n->hasAttribute(attributeName))
            continue;
        if (attributeName && attributeValue && std::wstring_view(n->getAttribute(attributeName)) != attributeValue)
            continue;
        return n;
    }
    return nullptr;
}

CXTreeNode* CXTree::findChildByAttributes(CXTreeNode* parent, const wchar_t* name, const XTreeAttributes& attributes)
{
    if (!parent || !name)
        return nullptr;
    for (CXTreeNode* n = parent->firstChild(); n; n = n->nextInDocument(parent))
        if (n->name() == name && AttributesMatch(*n, attributes))
            return n;
    return nullptr;
}

void CXTree::checkIterator(const wchar_t* expectedName, const CXTreeIterator& it)
{
    if (!it.node())
        ThrowRuntimeError(L"Trying to use an end iterator", kSource, __LINE__);
    if (it->name() != (expectedName ? expectedName : L""))
        CKirvaRunTime::Error(L"Tag names don't match: %s - %s", expectedName, it->name());
}

void CXTree::checkIterator(const CXTreeName& expectedName, const CXTreeIterator& it)
{
    if (!it.node())
        ThrowRuntimeError(L"Trying to use an end iterator", kSource, __LINE__);
    if (!it->isNamed(expectedName))
        CKirvaRunTime::Error(L"Tag names don't match: %s - %s", expectedName.text, it->name());
}

CXTreeNode* CXTree::copyElements(const CXTreeNode& first, bool onlyFirst, CXTreeNode* at, bool asChild)
{
    const bool traced = CKirvaRunTime::IsEnabled(kCopyCategory, kirva::log::TRACE);
    auto trace = [&](const CXTreeNode& copy, bool child, const CXTreeNode& to) {
        if (traced)
            CKirvaRunTime::Trace(kCopyCategory, L"inserting: (%s - %s) as %s of (%s - %s)", copy.name(),
                                 kirva::xtree::LoggedText(copy.name(), copy.text()), child ? L"child" : L"sibling",
                                 to.name(), kirva::xtree::LoggedText(to.name(), to.text()));
    };
    if (!at)
        return nullptr;
    CXTreeNode* firstCopy = attach(CXTreeNode::makeCopy(at->m_pArena, first), at, asChild);
    if (!firstCopy)
        return nullptr;
    // Pairs of (source, copy) whose children are still to be copied.
    std::vector<std::pair<const CXTreeNode*, CXTreeNode*>> pending{{&first, firstCopy}};
    pending.reserve(50);
    CXTreeNode* previousTop = firstCopy;
    for (const CXTreeNode* s = onlyFirst ? nullptr : first.nextSibling(); s; s = s->nextSibling()) {
        previousTop = previousTop->appendSiblingCopy(*s);
        pending.emplace_back(s, previousTop);
    }
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        CXTreeNode* previous = nullptr;
        for (const CXTreeNode* child = source->firstChild(); child; child = child->nextSibling()) {
            CXTreeNode* made = previous ? previous->appendSiblingCopy(*child) : copy->appendChildCopy(*child);
            trace(*made, !previous, previous ? *previous : *copy);
            previous = made;
            pending.emplace_back(child, made);
        }
    }
    return firstCopy;
}

void CXTree::copySubtree(const CXTreeNode* node, CXTree& destination) const
{
    destination.removeAllElements();
    destination.ensureRoot();
    if (!node)
        return;
    if (CKirvaRunTime::IsEnabled(kCopyCategory, kirva::log::TRACE))
        CKirvaRunTime::Trace(kCopyCategory, L"root: %s - %s", node->name(),
                             kirva::xtree::LoggedText(node->name(), node->text()));
    CXTreeNode* copy = destination.copyElements(*node, true, destination.m_root.get(), true);
    destination.enterSubtree(copy);
}

CXTreeNode* CXTree::mergeTree(const CXTree& other, CXTreeNode* at, bool asChild)
{
    const CXTreeNode* first = other.m_root ? other.m_root->firstChild() : nullptr;
    if (!first || !m_root || !m_root->firstChild())
        return nullptr;
    if (!at)
        at = m_root->lastChild();
    CXTreeNode* copy = copyElements(*first, false, at, asChild);
    for (CXTreeNode* top = copy; top; top = top->nextSibling())
        enterSubtree(top);
    return copy;
}

CXTreeNode* CXTree::mergeAt(const CXTree& other, const CStdStr& name, bool asChild)
{
    if (!m_root)
        return nullptr;
    return mergeTree(other, findFirst(name), asChild);
}

void CXTree::copySubtreeInto(const CXTreeNode* node, CXTree& destination, CXTreeNode* at, bool asChild) const
{
    CXTree temporary;
    copySubtree(node, temporary);
    destination.mergeTree(temporary, at, asChild);
}

std::size_t CXTree::memoryUsage() const
{
    std::size_t bytes = 96;
    if (m_root) {
        bytes += m_root->memoryUsage();
        for (CXTreeIterator it = begin(); it != end(); it.increment())
            bytes += it->memoryUsage();
    }
    bytes += m_entries.capacity() * sizeof(IndexEntry) + m_slots.capacity() * sizeof(IndexSlot);
    return bytes;
}

namespace {

// The texts of start's leaf children up to stop; each value says whether its
// child has a next sibling. Null when start is the end.
std::optional<std::vector<std::pair<CStdStr, bool>>> CsvValues(const CXTreeIterator& start, const CXTreeIterator& stop,
                                                               CsvTransform transform, DWORD maximum)
{
    if (!start.node()) {
        CKirvaRunTime::Error(L"End iterator passed in to AppendCSV()");
        return std::nullopt;
    }
    std::vector<std::pair<CStdStr, bool>> values;
    DWORD seen = 0;
    for (CXTreeNode* child = start->firstChild(); child && child != stop.node(); child = child->nextSibling()) {
        if (maximum > 0 && seen++ >= maximum)
            break;
        if (child->firstChild())
            continue;
        CStdStr value = child->text();
        if (transform)
            transform(value);
        values.emplace_back(std::move(value), child->nextSibling() != nullptr);
    }
    return values;
}

}  // namespace

DWORD AppendCSV(CStdStr& text, const CXTreeIterator& start, const CXTreeIterator& stop, const wchar_t* delimiter,
                CsvTransform transform, DWORD maximum)
{
    const auto values = CsvValues(start, stop, transform, maximum);
    if (!values)
        return 0;
    for (const auto& [value, hasNext] : *values) {
        text.append(value);
        if (hasNext && delimiter)
            text += delimiter;
    }
    return static_cast<DWORD>(values->size());
}

DWORD AppendCSVRow(CBinaryFile& file, const CXTreeIterator& start, const CXTreeIterator& stop, const wchar_t* delimiter,
                   const wchar_t* lineEnd, CsvTransform transform, DWORD maximum)
{
    const auto values = CsvValues(start, stop, transform, maximum);
    if (!values)
        return 0;
    CStdStr row;
    for (std::size_t i = 0; i < values->size(); ++i) {
        if (i > 0 && delimiter)
            row += delimiter;
        row.append((*values)[i].first);
    }
    if (lineEnd)
        row += lineEnd;
    const std::string units = kirva::WideToUtf16LE(row);
    file.write(units.data(), 1, units.size());
    return static_cast<DWORD>(values->size());
}
