// The document behind one parser object's package: a libxml2 tree, with what
// the tree lacks (the XML declaration as a node of its own) and what the
// parser keeps beside it (elements left out of a Corvisk recording, the index
// of packages by address).
#pragma once

#include "platform/xml/Xml.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct _xmlNode;

namespace scriptparser {

class PackageDocument
{
public:
    using Node = _xmlNode*;

    // A new empty document for writing.
    static std::unique_ptr<PackageDocument> CreateForOutput();
    // The text parsed, whitespace-only text between elements dropped; null
    // when it does not parse.
    static std::unique_ptr<PackageDocument> Load(const std::wstring& text);
    // An empty document that holds nothing (a load that failed).
    static std::unique_ptr<PackageDocument> Empty();
    ~PackageDocument();
    PackageDocument(const PackageDocument&) = delete;
    PackageDocument& operator=(const PackageDocument&) = delete;

    bool empty() const { return !m_doc; }
    Node documentNode() const;
    // The walk over the tree, with the declaration first among the document's children.
    Node firstChild(Node node) const;
    Node nextSibling(Node node) const;

    // Elements made here and not (or not yet) put into the tree are freed
    // with the document.
    Node newElement(const std::wstring& name, const std::wstring& text);
    void keepDetached(Node node) { m_detached.push_back(node); }
    void appendChild(Node parent, Node child);
    // Puts replacement where old stands among parent's children (old is
    // kept until the document goes); false when old is not there.
    bool replaceChild(Node parent, Node old, Node replacement);
    // The children of the document as text, without a declaration.
    std::wstring xml() const;

    // The package holding the first BROWSETO that goes to `url`: found is
    // false when no step goes there, package null when that step lies
    // outside any Package.
    struct PackageMatch
    {
        bool found = false;
        Node package = nullptr;
    };
    PackageMatch packageFor(const std::wstring& url);
    std::vector<Node> elementsNamed(const std::wstring& name) const;

private:
    PackageDocument() = default;
    void changed() { m_indexBuilt = false; }

    std::unique_ptr<kirva::xml::XmlDocument> m_parsed;
    struct _xmlDoc* m_doc = nullptr;  // m_parsed's or our own
    bool m_ownDoc = false;
    Node m_declaration = nullptr;
    std::vector<Node> m_detached;
    bool m_indexBuilt = false;
    std::unordered_map<std::wstring, Node> m_packagesByUrl;
};

// The name a node has in the package: element and attribute names with their
// prefix, "#text", "#comment", "#cdata-section", the target of a processing
// instruction, "#document".
std::wstring NodeName(_xmlNode* node);
// libxml2's text as a wide text (null gives an empty text).
std::wstring FromXml(const unsigned char* text);
std::string ToXml(const std::wstring& text);

}  // namespace scriptparser
