// XPath selections over a parsed XmlDocument, and the few tree operations that
// documents checked against namespace rules need: the declared namespaces, the
// root's name, and moving unprefixed elements into a namespace.
#pragma once

#include "platform/xml/Xml.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kirva::xml {

// One selected node: its qualified name (with prefix), its local name and its
// text (the concatenated character data below it; entity references are not
// expanded, so a selection never grows with entity nesting).
struct XPathNode
{
    std::wstring name;
    std::wstring localName;
    std::wstring text;
    // For an element: its attributes (local name and text) and its child
    // elements (each without attributes or children of its own).
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<XPathNode> children;

    // The text of the attribute of that local name; nullopt when absent.
    std::optional<std::wstring> attribute(const std::wstring& localName) const;
};

// Evaluates expressions on one document with a set of prefix bindings. The
// expression texts are the caller's own; values from documents are compared
// in code, never pasted into an expression.
class XmlXPath
{
public:
    explicit XmlXPath(const XmlDocument& document) : m_document(document) {}

    void bindPrefix(const std::wstring& prefix, const std::wstring& uri) { m_prefixes.emplace_back(prefix, uri); }
    // The selected nodes in document order; nullopt when the expression is
    // invalid or the document is empty.
    std::optional<std::vector<XPathNode>> select(const std::wstring& expression) const;

private:
    const XmlDocument& m_document;
    std::vector<std::pair<std::wstring, std::wstring>> m_prefixes;
};

// The namespace names declared in the document, in document order, each once.
std::vector<std::wstring> DeclaredNamespaces(const XmlDocument& document);
// The root element's local name; nullopt when there is no root element.
std::optional<std::wstring> RootLocalName(const XmlDocument& document);
// Whether the document's DTD declares entities.
bool DeclaresEntities(const XmlDocument& document);
// Puts every element without a namespace, and every element in the root's
// default namespace, into the namespace `uri`, which becomes the root's
// default namespace.
void MoveUnprefixedIntoNamespace(XmlDocument& document, const std::wstring& uri);

}  // namespace kirva::xml
