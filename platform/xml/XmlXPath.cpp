#include "platform/xml/XmlXPath.h"

#include "platform/core/TextConv.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <memory>

namespace kirva::xml {
namespace {

const xmlChar* Chars(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

std::wstring Wide(const xmlChar* text)
{
    if (!text)
        return {};
    std::wstring wide;
    const std::string_view bytes(reinterpret_cast<const char*>(text));
    return TryUtf8ToWide(bytes, wide) ? wide : Cp1252ToWide(bytes);
}

// Character data below a node, without following entity references.
void AppendText(const xmlNode* node, std::string& out)
{
    for (; node; node = node->next) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                out += reinterpret_cast<const char*>(node->content);
        } else if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) {
            AppendText(node->children, out);
        }
    }
}

XPathNode Describe(const xmlNode* node, bool deep = true)
{
    XPathNode result;
    result.localName = Wide(node->name);
    result.name = result.localName;
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns && node->ns->prefix)
        result.name = Wide(node->ns->prefix) + L":" + result.localName;
    std::string text;
    if (node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE)
        AppendText(node->children, text);
    else if (node->content)
        text = reinterpret_cast<const char*>(node->content);
    result.text = Wide(Chars(text));
    if (deep && node->type == XML_ELEMENT_NODE) {
        for (const xmlAttr* attr = node->properties; attr; attr = attr->next)
            result.attributes.emplace_back(Wide(attr->name), Describe(reinterpret_cast<const xmlNode*>(attr), false).text);
        for (const xmlNode* child = node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                result.children.push_back(Describe(child, false));
    }
    return result;
}

void CollectNamespaces(const xmlNode* node, std::vector<std::wstring>& out)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
            std::wstring uri = Wide(ns->href);
            if (std::find(out.begin(), out.end(), uri) == out.end())
                out.push_back(std::move(uri));
        }
        CollectNamespaces(node->children, out);
    }
}

void MoveElements(xmlNode* node, xmlNs* target)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (!node->ns)
            xmlSetNs(node, target);
        MoveElements(node->children, target);
    }
}

}  // namespace

std::optional<std::wstring> XPathNode::attribute(const std::wstring& name) const
{
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return std::nullopt;
}

std::optional<std::vector<XPathNode>> XmlXPath::select(const std::wstring& expression) const
{
    xmlDoc* doc = m_document.get();
    if (!doc)
        return std::nullopt;
    const std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc),
                                                                                  &xmlXPathFreeContext);
    if (!context)
        return std::nullopt;
    for (const auto& [prefix, uri] : m_prefixes)
        if (xmlXPathRegisterNs(context.get(), Chars(WideToUtf8(prefix)), Chars(WideToUtf8(uri))) != 0)
            return std::nullopt;
    const std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(Chars(WideToUtf8(expression)), context.get()), &xmlXPathFreeObject);
    if (!result || result->type != XPATH_NODESET)
        return std::nullopt;
    std::vector<XPathNode> nodes;
    if (const xmlNodeSet* set = result->nodesetval)
        for (int i = 0; i < set->nodeNr; ++i)
            nodes.push_back(Describe(set->nodeTab[i]));
    return nodes;
}

std::vector<std::wstring> DeclaredNamespaces(const XmlDocument& document)
{
    std::vector<std::wstring> uris;
    if (const xmlDoc* doc = document.get())
        CollectNamespaces(doc->children, uris);
    return uris;
}

std::optional<std::wstring> RootLocalName(const XmlDocument& document)
{
    xmlNode* root = document.get() ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root)
        return std::nullopt;
    return Wide(root->name);
}

bool DeclaresEntities(const XmlDocument& document)
{
    const xmlDoc* doc = document.get();
    return doc && ((doc->intSubset && doc->intSubset->entities) || (doc->extSubset && doc->extSubset->entities));
}

void MoveUnprefixedIntoNamespace(XmlDocument& document, const std::wstring& uri)
{
    xmlNode* root = document.get() ? xmlDocGetRootElement(document.get()) : nullptr;
    if (!root)
        return;
    const std::string href = WideToUtf8(uri);
    xmlNs* target = nullptr;
    for (xmlNs* ns = root->nsDef; ns; ns = ns->next)
        if (!ns->prefix)
            target = ns;
    if (target) {
        // Elements in the old default namespace follow its declaration.
        xmlFree(const_cast<xmlChar*>(target->href));
        target->href = xmlStrdup(Chars(href));
    } else {
        target = xmlNewNs(root, Chars(href), nullptr);
    }
    if (target)
        MoveElements(root, target);
}

}  // namespace kirva::xml
