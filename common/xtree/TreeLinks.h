// TTreeLinks: the links of an element in the tag trees. Children form a
// singly linked list from the first child along next-sibling links; each
// node owns its first child and its next sibling, and knows its last child so
// that appending stays constant-time however many siblings there are.
// Deletion walks the links, so long sibling chains and deep nesting never
// recurse. A node type that lives elsewhere than on the heap names the
// disposer that frees it.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

template <class Node, class Disposer = std::default_delete<Node>>
class TTreeLinks
{
public:
    using Owned = std::unique_ptr<Node, Disposer>;

    TTreeLinks() = default;
    TTreeLinks(const TTreeLinks&) = delete;
    TTreeLinks& operator=(const TTreeLinks&) = delete;

    Node* parent() const { return m_pParent; }
    Node* firstChild() const { return m_pFirstChild.get(); }
    Node* nextSibling() const { return m_pNextSibling.get(); }

    Node* lastChild() const { return m_pLastChild; }

    // Appends as the last child.
    Node* adoptChild(Owned node)
    {
        node->m_pParent = self();
        Owned& slot = m_pLastChild ? m_pLastChild->m_pNextSibling : m_pFirstChild;
        slot = std::move(node);
        m_pLastChild = slot.get();
        return m_pLastChild;
    }

    // Appends behind the last sibling (as the last child of the parent);
    // a node without parent takes no siblings and gives null.
    Node* adoptSibling(Owned node) { return m_pParent ? m_pParent->adoptChild(std::move(node)) : nullptr; }

    // Takes a child out of the list; null when it is not a child of this node.
    Owned unlinkChild(Node* child)
    {
        Node* previous = nullptr;
        for (Owned* slot = &m_pFirstChild; *slot; slot = &(*slot)->m_pNextSibling) {
            if (slot->get() != child) {
                previous = slot->get();
                continue;
            }
            Owned taken = std::move(*slot);
            *slot = std::move(taken->m_pNextSibling);
            if (m_pLastChild == child)
                m_pLastChild = previous;
            taken->m_pParent = nullptr;
            return taken;
        }
        return nullptr;
    }

    Owned releaseChildren()
    {
        m_pLastChild = nullptr;
        return std::move(m_pFirstChild);
    }

    // The next node in document order that stays below `top` (null: anywhere).
    Node* nextInDocument(const Node* top = nullptr) const
    {
        if (firstChild())
            return firstChild();
        for (const Node* node = self(); node && node != top; node = node->parent())
            if (node->nextSibling())
                return node->nextSibling();
        return nullptr;
    }

    // Nodes in the subtree below this node (this node not counted).
    unsigned countDescendants() const
    {
        unsigned count = 0;
        for (const Node* n = firstChild(); n; n = n->nextInDocument(self()))
            ++count;
        return count;
    }

    // Ends a chain of nodes and all their descendants, each by end(node)
    // once its links are let go, so that its destructor ends no other node;
    // without recursion and without allocating.
    template <class End>
    static void dismantle(Owned chain, End end) noexcept
    {
        // The same splicing as the destructor's, on plain pointers: a tree
        // is dismantled for every record emptied.
        for (Node* rest = chain.release(); rest;) {
            TTreeLinks& node = *rest;
            Node* next = node.m_pNextSibling.release();
            if (Node* child = node.m_pFirstChild.release()) {
                node.m_pLastChild->m_pNextSibling.reset(next);
                node.m_pLastChild = nullptr;
                next = child;
            }
            end(rest);
            rest = next;
        }
    }

protected:
    // Frees the subtree without recursion and without allocating (a
    // destructor must not fail): each node's children are spliced in front
    // of its next sibling, so every node is deleted without links.
    ~TTreeLinks()
    {
        Owned rest = std::move(m_pNextSibling);
        spliceChildren(rest);
        while (rest) {
            TTreeLinks& node = *rest;
            node.spliceChildren(node.m_pNextSibling);
            rest = std::move(node.m_pNextSibling);  // releases the link first, then deletes the node
        }
    }

private:
    // The children, in order, come before `rest`, which then holds them all.
    void spliceChildren(Owned& rest)
    {
        if (!m_pFirstChild)
            return;
        m_pLastChild->m_pNextSibling = std::move(rest);
        rest = std::move(m_pFirstChild);
        m_pLastChild = nullptr;
    }

    Node* self() { return static_cast<Node*>(this); }
    const Node* self() const { return static_cast<const Node*>(this); }

    Node* m_pParent = nullptr;
    Owned m_pFirstChild;
    Owned m_pNextSibling;
    Node* m_pLastChild = nullptr;
};

// Walks `first`, its siblings and all their descendants in document order,
// up the parent links (no stack). visit(node, depth) handles an element and
// returns true when its children are to follow; close(node, depth) ends such
// an element after its last child; beforeSibling() comes between siblings.
template <class Node, class Visit, class Close, class BeforeSibling>
void WalkElements(const Node* first, Visit visit, Close close, BeforeSibling beforeSibling)
{
    std::size_t depth = 0;
    for (const Node* node = first; node;) {
        if (visit(*node, depth) && node->firstChild()) {
            ++depth;
            node = node->firstChild();
            continue;
        }
        while (!node->nextSibling() && depth > 0) {
            node = node->parent();
            close(*node, --depth);
        }
        node = node->nextSibling();
        if (node)
            beforeSibling();
    }
}
