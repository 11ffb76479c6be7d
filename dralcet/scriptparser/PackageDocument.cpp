#include "dralcet/scriptparser/PackageDocument.h"

#include "platform/core/TextConv.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

namespace scriptparser {

namespace {

bool IsBlank(const xmlChar* text)
{
    for (; text && *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return false;
    return true;
}

// Visits the nodes below root in document order, descending into elements only.
template <class Visit>
void ForEachBelow(xmlNodePtr root, Visit&& visit)
{
    xmlNodePtr n = root->children;
    while (n) {
        visit(n);
        if (n->type == XML_ELEMENT_NODE && n->children) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next)
            n = n->parent;
        if (!n || n == root)
            break;
        n = n->next;
    }
}

// The declaration's text (between "<?xml" and "?>") when the text starts
// with one; libxml2 keeps no node for it.
bool DeclarationOf(const std::wstring& text, std::wstring& content)
{
    std::size_t at = !text.empty() && text[0] == 0xFEFF ? 1 : 0;
    if (text.compare(at, 5, L"<?xml") != 0 || text.size() <= at + 5)
        return false;
    const wchar_t next = text[at + 5];
    if (next != L' ' && next != L'\t' && next != L'\r' && next != L'\n')
        return false;
    const std::size_t end = text.find(L"?>", at + 5);
    if (end == std::wstring::npos)
        return false;
    content = text.substr(at + 6, end - at - 6);
    while (!content.empty() && (content.front() == L' ' || content.front() == L'\t' || content.front() == L'\r' ||
                                content.front() == L'\n'))
        content.erase(0, 1);
    while (!content.empty() && (content.back() == L' ' || content.back() == L'\t' || content.back() == L'\r' ||
                                content.back() == L'\n'))
        content.pop_back();
    return true;
}

xmlNodePtr FindAttribute(xmlNodePtr element, const wchar_t* name)
{
    for (xmlAttrPtr a = element->properties; a; a = a->next)
        if (NodeName(reinterpret_cast<xmlNodePtr>(a)) == name)
            return reinterpret_cast<xmlNodePtr>(a);
    return nullptr;
}

}  // namespace

std::wstring FromXml(const unsigned char* text)
{
    return text ? kirva::AnsiToWide(reinterpret_cast<const char*>(text)) : std::wstring();
}

std::string ToXml(const std::wstring& text) { return kirva::WideToUtf8(text); }

std::wstring NodeName(xmlNodePtr node)
{
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        if (node->ns && node->ns->prefix)
            return FromXml(node->ns->prefix) + L":" + FromXml(node->name);
        return FromXml(node->name);
    case XML_TEXT_NODE:
        return L"#text";
    case XML_CDATA_SECTION_NODE:
        return L"#cdata-section";
    case XML_COMMENT_NODE:
        return L"#comment";
    case XML_DOCUMENT_NODE:
        return L"#document";
    default:
        return FromXml(node->name);
    }
}

std::unique_ptr<PackageDocument> PackageDocument::CreateForOutput()
{
    std::unique_ptr<PackageDocument> document(new PackageDocument);
    document->m_doc = xmlNewDoc(BAD_CAST "1.0");
    if (!document->m_doc)
        return nullptr;
    document->m_ownDoc = true;
    return document;
}

std::unique_ptr<PackageDocument> PackageDocument::Empty() { return std::unique_ptr<PackageDocument>(new PackageDocument); }

std::unique_ptr<PackageDocument> PackageDocument::Load(const std::wstring& text)
{
    auto parsed = std::make_unique<kirva::xml::XmlDocument>();
    if (!parsed->loadXml(text) || !parsed->get())
        return nullptr;
    std::unique_ptr<PackageDocument> document(new PackageDocument);
    document->m_doc = parsed->get();
    document->m_parsed = std::move(parsed);
    // Whitespace between elements is no node of the package: an indented
    // package walks as an unindented one.
    std::vector<xmlNodePtr> blanks;
    ForEachBelow(reinterpret_cast<xmlNodePtr>(document->m_doc), [&](xmlNodePtr n) {
        if (n->type == XML_TEXT_NODE && IsBlank(n->content))
            blanks.push_back(n);
    });
    for (xmlNodePtr n : blanks) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }
    std::wstring declaration;
    if (DeclarationOf(text, declaration))
        document->m_declaration =
            xmlNewDocPI(document->m_doc, BAD_CAST "xml", BAD_CAST ToXml(declaration).c_str());
    return document;
}

PackageDocument::~PackageDocument()
{
    // Nodes outside the tree first: they use the document's dictionary.
    for (xmlNodePtr n : m_detached)
        if (!n->parent)
            xmlFreeNode(n);
    if (m_declaration)
        xmlFreeNode(m_declaration);
    if (m_ownDoc)
        xmlFreeDoc(m_doc);
}

PackageDocument::Node PackageDocument::documentNode() const { return reinterpret_cast<xmlNodePtr>(m_doc); }

PackageDocument::Node PackageDocument::firstChild(Node node) const
{
    if (!node)
        return nullptr;
    if (node == documentNode())
        return m_declaration ? m_declaration : node->children;
    // Entity references and the document type lead into declarations, not the package.
    if (node->type != XML_ELEMENT_NODE)
        return nullptr;
    return node->children;
}

PackageDocument::Node PackageDocument::nextSibling(Node node) const
{
    if (!node)
        return nullptr;
    if (node == m_declaration)
        return m_doc->children;
    return node->next;
}

PackageDocument::Node PackageDocument::newElement(const std::wstring& name, const std::wstring& text)
{
    if (!m_doc)
        return nullptr;
    const std::string n = ToXml(name);
    if (n.empty() || xmlValidateName(BAD_CAST n.c_str(), 0) != 0)
        return nullptr;
    xmlNodePtr element = xmlNewDocNode(m_doc, nullptr, BAD_CAST n.c_str(), nullptr);
    if (element && !text.empty()) {
        // As characters: "&" and "<" in the text are no markup.
        xmlNodePtr t = xmlNewDocText(m_doc, BAD_CAST ToXml(text).c_str());
        if (t)
            xmlAddChild(element, t);
    }
    changed();
    return element;
}

void PackageDocument::appendChild(Node parent, Node child)
{
    xmlAddChild(parent, child);
    changed();
}

bool PackageDocument::replaceChild(Node parent, Node old, Node replacement)
{
    if (!parent || !old || old->parent != parent)
        return false;
    xmlReplaceNode(old, replacement);
    m_detached.push_back(old);
    changed();
    return true;
}

std::wstring PackageDocument::xml() const
{
    if (!m_doc)
        return {};
    xmlBufferPtr buffer = xmlBufferCreate();
    if (!buffer)
        return {};
    xmlSaveCtxtPtr context = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (context) {
        for (xmlNodePtr n = m_doc->children; n; n = n->next)
            xmlSaveTree(context, n);
        xmlSaveClose(context);
    }
    std::wstring text = FromXml(xmlBufferContent(buffer));
    xmlBufferFree(buffer);
    return text;
}

PackageDocument::PackageMatch PackageDocument::packageFor(const std::wstring& url)
{
    if (!m_doc)
        return {};
    if (!m_indexBuilt) {
        m_packagesByUrl.clear();
        ForEachBelow(documentNode(), [&](xmlNodePtr n) {
            if (n->type != XML_ELEMENT_NODE || NodeName(n) != L"BROWSETO")
                return;
            xmlNodePtr reference = FindAttribute(n, L"URLREFERENCE");
            if (!reference)
                return;
            xmlChar* value = xmlNodeListGetString(m_doc, reference->children, 1);
            std::wstring key = FromXml(value);
            xmlFree(value);
            if (m_packagesByUrl.count(key))
                return;  // the first step to an address decides
            xmlNodePtr package = n->parent;
            while (package && package->type == XML_ELEMENT_NODE && NodeName(package) != L"Package")
                package = package->parent;
            m_packagesByUrl.emplace(std::move(key),
                                    package && package->type == XML_ELEMENT_NODE ? package : nullptr);
        });
        m_indexBuilt = true;
    }
    const auto found = m_packagesByUrl.find(url);
    if (found == m_packagesByUrl.end())
        return {};
    return {true, found->second};
}

std::vector<PackageDocument::Node> PackageDocument::elementsNamed(const std::wstring& name) const
{
    std::vector<Node> elements;
    if (!m_doc)
        return elements;
    ForEachBelow(documentNode(), [&](xmlNodePtr n) {
        if (n->type == XML_ELEMENT_NODE && NodeName(n) == name)
            elements.push_back(n);
    });
    return elements;
}

}  // namespace scriptparser
