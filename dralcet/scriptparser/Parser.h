// The script package parser object: one package document walked node by node
// for the player, searched for the package of an address and for its rule
// blocks, and written step by step for the recorder. Apartment object: no lock.
#pragma once

#include "dralcet/scriptparser/ParserInterfaces.h"
#include "platform/com/ComObject.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct _xmlNode;

namespace scriptparser {

// Orders names by UTF-16 code unit, as the package's attribute order asks
// (upper-case letters before lower-case ones).
struct Utf16Less
{
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class PackageDocument;

}  // namespace scriptparser

// "Internet Explorer version: <version>" from the registry store, or "Unknown".
std::wstring GetIEVersionString();

class CParser final : public kirva::com::ComObject<kirva::com::NoLateBinding<IParser>>
{
public:
    CParser();
    ~CParser() override;

#define KIRVA_DETAIL_PARSER_DECLARE(name, params, args) HRESULT name params override;
    KIRVA_IPARSER(KIRVA_DETAIL_PARSER_DECLARE)
#undef KIRVA_DETAIL_PARSER_DECLARE

private:
    using Node = _xmlNode*;

    // A node's handle, made on first sight and kept for the object's life.
    LONG handleOf(Node node);
    Node nodeOf(LONG handle) const;
    const std::wstring& nameOf(LONG handle) const { return m_nodes[handle - 1].name; }
    // The node's attribute list positioned at its first attribute, or 0.
    LONG attributesOf(Node node);
    scriptparser::PackageDocument* documentOf(Node node) const;
    void replaceDocument(std::unique_ptr<scriptparser::PackageDocument> document);
    void forgetWritingState();

    // Makes an element with the queued attributes; left out of the package
    // in a Corvisk recording unless its name is a skeleton name. Null when
    // the name is no element name (the queue is emptied either way).
    Node CreateScriptXMLNode(Node parent, const std::wstring& name, const std::wstring& text);
    void queue(const std::wstring& name, const std::wstring& value);
    // Gives the element the queued attributes in their order and empties the queue.
    void applyPending(Node element);
    // A step under ACTION with these attributes (queued after any already queued).
    using Attribute = std::pair<const wchar_t*, std::wstring>;
    HRESULT step(const wchar_t* name, std::initializer_list<Attribute> attributes, const std::wstring& text = {});
    // A test step named "Name" holding one check with these attributes.
    HRESULT namedTest(const wchar_t* check, std::initializer_list<Attribute> attributes, const std::wstring& text);
    // Window (unless 0), Frame (unless -1) and Pos of a field found by its place.
    void queuePlace(LONG window, LONG frame, LONG position);
    bool writing() const;

    std::unique_ptr<scriptparser::PackageDocument> m_spXMLDOM;
    // Documents replaced by Initialize and its kin: their handles stay valid.
    std::vector<std::unique_ptr<scriptparser::PackageDocument>> m_retired;

    std::unordered_map<const void*, scriptparser::PackageDocument*> m_documents;  // by libxml2 document

    // handle - 1 -> node, with its name and attribute list made once. The
    // node's own application pointer holds its handle, so that the walk
    // finds a node's handle without a search.
    struct NodeEntry
    {
        Node node = nullptr;
        std::wstring name;
        LONG attributes = 0;
    };
    std::vector<NodeEntry> m_nodes;
    struct AttributeList
    {
        Node node = nullptr;
        std::size_t position = 0;
        bool alive = false;
    };
    // One list per node that has attributes, handed out afresh each time.
    std::vector<AttributeList> m_attributeLists;  // handle - 1 -> list

    Node m_pFirstChild = nullptr;
    Node m_pClickNode = nullptr;
    Node m_pFormNode = nullptr;
    Node m_pRootNode = nullptr;
    Node m_pFoundNode = nullptr;
    Node m_pPackageNode = nullptr;
    Node m_pActionNode = nullptr;
    Node m_pSentrelsNode = nullptr;
    Node m_pMatchPairNode = nullptr;
    std::vector<Node> m_pSentrelList;
    std::size_t m_sentrelPosition = 0;
    Node m_pPlaceHolderNode = nullptr;
    std::map<std::wstring, std::wstring, scriptparser::Utf16Less> m_pendingAttributes;
    std::set<std::wstring> m_skeletonNames;
    bool m_bCreatingLoginScript = false;
};
