#include "dralcet/browser/MemoryDocument.h"

#include "common/uri/UriUtils.h"
#include "platform/core/TextConv.h"

#include <gumbo.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace dralcet::browser {

struct MemoryDocument::Node
{
    enum Kind { Element, Text, Comment } kind = Element;
    std::string name;  // the local name: lower case for HTML elements
    bool html = true;  // of the HTML namespace
    bool isTemplate = false;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    // The state the actions set.
    std::optional<std::string> value;
    std::optional<bool> checked;
    std::optional<int> selected;

    bool Is(const char* local) const { return kind == Element && html && name == local; }
    const std::string* Attribute(const std::string& key) const
    {
        for (const auto& [n, v] : attributes)
            if (n == key)
                return &v;
        return nullptr;
    }
};

namespace {

using Node = MemoryDocument::Node;

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string ElementName(const GumboElement& element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
            GumboStringPiece original = element.original_tag;
            gumbo_tag_from_original_text(&original);
            if (const char* svg = gumbo_normalize_svg_tagname(&original))
                return svg;
        }
        return gumbo_normalized_tagname(element.tag);
    }
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    return Lower(std::string(original.data, original.length));
}

std::unique_ptr<Node> Copy(const GumboNode& from, Node* parent)
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    switch (from.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
        node->kind = Node::Text;
        node->text = from.v.text.text;
        return node;
    case GUMBO_NODE_COMMENT:
        node->kind = Node::Comment;
        node->text = from.v.text.text;
        return node;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = from.v.element;
        node->name = ElementName(element);
        node->html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
        node->isTemplate = from.type == GUMBO_NODE_TEMPLATE;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            node->attributes.emplace_back(attribute->name, attribute->value);
        }
        for (unsigned i = 0; i < element.children.length; ++i)
            node->children.push_back(Copy(*static_cast<const GumboNode*>(element.children.data[i]), node.get()));
        return node;
    }
    default:
        return nullptr;
    }
}

void Collect(Node& node, std::vector<Node*>& all)
{
    for (auto& child : node.children) {
        if (!child || child->kind != Node::Element)
            continue;
        all.push_back(child.get());
        // A template's content is a document of its own.
        if (!child->isTemplate)
            Collect(*child, all);
    }
}

bool IsVoid(const Node& node)
{
    static const char* const voids[] = {"area",  "base",   "basefont", "bgsound", "br",    "col",
                                        "embed", "frame",  "hr",       "img",     "input", "keygen",
                                        "link",  "meta",   "param",    "source",  "track", "wbr"};
    if (!node.html)
        return false;
    for (const char* name : voids)
        if (node.name == name)
            return true;
    return false;
}

bool IsRawText(const Node* parent)
{
    static const char* const raw[] = {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext",
                                      "noscript"};
    if (!parent || !parent->html)
        return false;
    for (const char* name : raw)
        if (parent->name == name)
            return true;
    return false;
}

void Escape(std::string& out, const std::string& text, bool attribute)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0')
            out += "&nbsp;", ++i;
        else if (attribute && c == '"')
            out += "&quot;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
}

// The serialisation of the HTML standard, as outerHTML gives it.
void Serialise(const Node& node, std::string& out)
{
    switch (node.kind) {
    case Node::Text:
        if (IsRawText(node.parent))
            out += node.text;
        else
            Escape(out, node.text, false);
        return;
    case Node::Comment:
        out += "<!--" + node.text + "-->";
        return;
    case Node::Element:
        out += '<';
        out += node.name;
        for (const auto& [name, value] : node.attributes) {
            out += ' ';
            out += name;
            out += "=\"";
            Escape(out, value, true);
            out += '"';
        }
        out += '>';
        if (IsVoid(node))
            return;
        for (const auto& child : node.children)
            if (child)
                Serialise(*child, out);
        out += "</" + node.name + ">";
        return;
    }
}

std::string OuterHtml(const Node& node)
{
    std::string out;
    Serialise(node, out);
    return out;
}

bool IsBlock(const Node& node)
{
    static const char* const blocks[] = {
        "address", "article", "aside",  "blockquote", "center", "dd",      "details", "dialog", "dir",
        "div",     "dl",      "dt",     "fieldset",   "figcaption", "figure", "footer", "form",   "h1",
        "h2",      "h3",      "h4",     "h5",         "h6",     "header",  "hr",      "li",     "main",
        "menu",    "nav",     "ol",     "p",          "pre",    "section", "summary", "table",  "tr",
        "ul",      "caption", "legend", "listing",    "plaintext", "xmp"};
    for (const char* name : blocks)
        if (node.name == name)
            return true;
    return false;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void RenderedText(const Node& node, std::string& out, bool pre)
{
    if (node.kind == Node::Comment)
        return;
    if (node.kind == Node::Text) {
        if (pre) {
            out += node.text;
            return;
        }
        for (char c : node.text) {
            if (IsSpace(c)) {
                if (!out.empty() && !IsSpace(out.back()))
                    out += ' ';
            } else {
                out += c;
            }
        }
        return;
    }
    static const char* const hidden[] = {"script", "style", "head", "title", "template", "noscript",
                                         "select", "textarea", "iframe", "object", "noframes"};
    for (const char* name : hidden)
        if (node.name == name)
            return;
    if (node.name == "br") {
        out += '\n';
        return;
    }
    const bool block = IsBlock(node);
    if (block && !out.empty() && out.back() != '\n') {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += '\n';
    }
    if (node.name == "td" || node.name == "th")
        if (!out.empty() && out.back() != '\n' && out.back() != '\t')
            out += '\t';
    for (const auto& child : node.children)
        if (child)
            RenderedText(*child, out, pre || node.name == "pre" || node.name == "listing" || node.name == "textarea");
    if (block && !out.empty() && out.back() != '\n') {
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        out += '\n';
    }
}

std::string Resolve(const std::string& base, const std::string& relative)
{
    CStdStr result;
    const int status = uriUtils::resolveRelativePath(kirva::AnsiToWide(base), kirva::AnsiToWide(relative), result, L"");
    if (status & uriUtils::kResolveFailureMask)
        return relative;
    return kirva::WideToUtf8(result);
}

// The trimmed attribute value a URL attribute gives as a property.
std::string Stripped(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace

MemoryDocument::MemoryDocument(std::string url, const std::string& html) : m_url(std::move(url))
{
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    m_root = std::make_unique<Node>();
    m_root->name = "#document";
    const GumboDocument& document = output->document->v.document;
    for (unsigned i = 0; i < document.children.length; ++i)
        if (auto child = Copy(*static_cast<const GumboNode*>(document.children.data[i]), m_root.get()))
            m_root->children.push_back(std::move(child));
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    Collect(*m_root, m_all);
}

MemoryDocument::~MemoryDocument() = default;

MemoryDocument::Node* MemoryDocument::At(int position) const
{
    if (position < 0 || position >= static_cast<int>(m_all.size()))
        return nullptr;
    return m_all[static_cast<std::size_t>(position)];
}

DomElement MemoryDocument::Read(int position, bool withHtml) const
{
    const Node& node = *At(position);
    DomElement element;
    element.position = position;
    element.tag = node.html ? Upper(node.name) : node.name;
    element.attributes = node.attributes;
    if (node.Is("input")) {
        // The form owner: the form its form attribute names, else the nearest form around it.
        const Node* form = nullptr;
        if (const std::string* id = node.Attribute("form")) {
            for (const Node* other : m_all)
                if (other->Is("form") && other->Attribute("id") && *other->Attribute("id") == *id) {
                    form = other;
                    break;
                }
        } else {
            for (const Node* up = node.parent; up && !form; up = up->parent)
                if (up->Is("form"))
                    form = up;
        }
        if (form) {
            element.inForm = true;
            if (const std::string* action = form->Attribute("action"))
                element.formAction = *action;
        }
    }
    if (withHtml)
        element.outerHtml = OuterHtml(node);
    return element;
}

std::optional<TagElements> MemoryDocument::ElementsOfTag(const std::string& tag,
                                                         const std::vector<std::string>& identifying)
{
    TagElements page;
    page.url = m_url;
    page.count = static_cast<int>(m_all.size());
    const std::wstring wanted = kirva::AnsiToWide(tag);
    for (int i = 0; i < page.count; ++i) {
        const Node& node = *m_all[static_cast<std::size_t>(i)];
        if (kirva::CompareNoCase(kirva::AnsiToWide(node.name), wanted) != 0)
            continue;
        bool identified = false;
        for (const auto& name : identifying)
            identified = identified || node.Attribute(Lower(name));
        page.elements.push_back(Read(i, !identified));
    }
    return page;
}

std::optional<DomElement> MemoryDocument::ElementAt(int position)
{
    if (!At(position))
        return std::nullopt;
    return Read(position, true);
}

std::optional<std::vector<std::string>> MemoryDocument::OuterHtmls()
{
    std::vector<std::string> all;
    for (const Node* node : m_all)
        all.push_back(OuterHtml(*node));
    return all;
}

std::optional<DomField> MemoryDocument::Field(int position)
{
    const Node* node = At(position);
    if (!node)
        return std::nullopt;
    DomField field;
    field.tag = node->html ? Upper(node->name) : node->name;
    field.outerHtml = OuterHtml(*node);
    if (node->Is("input")) {
        static const char* const types[] = {"hidden", "text",     "search", "tel",   "url",   "email",
                                            "password", "date",   "month",  "week",  "time",  "datetime-local",
                                            "number", "range",    "color",  "checkbox", "radio", "file",
                                            "submit", "image",    "reset",  "button"};
        const std::string* type = node->Attribute("type");
        field.type = "text";
        if (type)
            for (const char* known : types)
                if (Lower(*type) == known)
                    field.type = known;
    } else if (node->Is("textarea")) {
        field.type = "textarea";
    } else if (node->Is("select")) {
        field.type = node->Attribute("multiple") ? "select-multiple" : "select-one";
    } else if (node->Is("button")) {
        const std::string* type = node->Attribute("type");
        field.type = type && (Lower(*type) == "reset" || Lower(*type) == "button") ? Lower(*type) : "submit";
    }
    return field;
}

std::string MemoryDocument::Value(int position) const
{
    const Node* node = At(position);
    if (!node)
        return {};
    if (node->value)
        return *node->value;
    const std::string* value = node->Attribute("value");
    return value ? *value : std::string();
}

bool MemoryDocument::Checked(int position) const
{
    const Node* node = At(position);
    return node && (node->checked ? *node->checked : node->Attribute("checked") != nullptr);
}

int MemoryDocument::SelectedIndex(int position) const
{
    const Node* node = At(position);
    return node && node->selected ? *node->selected : -1;
}

bool MemoryDocument::SetValue(int position, const std::string& value)
{
    Node* node = At(position);
    if (!node)
        return false;
    node->value = value;
    return true;
}

bool MemoryDocument::SetChecked(int position, bool checked)
{
    Node* node = At(position);
    if (!node)
        return false;
    node->checked = checked;
    return true;
}

bool MemoryDocument::SetSelectedIndex(int position, int index)
{
    Node* node = At(position);
    if (!node)
        return false;
    int options = 0;
    std::vector<const Node*> pending{node};
    while (!pending.empty()) {
        const Node* at = pending.back();
        pending.pop_back();
        for (const auto& child : at->children)
            if (child && child->kind == Node::Element) {
                options += child->Is("option");
                pending.push_back(child.get());
            }
    }
    // An index beyond the options selects none, as in a browser.
    node->selected = index < options ? index : -1;
    return true;
}

bool MemoryDocument::HasHandler(int position, const std::string& event)
{
    const Node* node = At(position);
    return node && node->Attribute(Lower(event));
}

bool MemoryDocument::FireEvent(int position, const std::string& event)
{
    if (!At(position))
        return false;
    fired.push_back({position, event});
    return true;
}

std::optional<std::string> MemoryDocument::BodyText()
{
    for (const Node* node : m_all)
        if (node->Is("body") || node->Is("frameset")) {
            std::string text;
            RenderedText(*node, text, false);
            while (!text.empty() && IsSpace(text.back()))
                text.pop_back();
            std::size_t begin = 0;
            while (begin < text.size() && IsSpace(text[begin]))
                ++begin;
            return text.substr(begin);
        }
    return std::nullopt;
}

std::optional<DomDocument::Images> MemoryDocument::ImageSources()
{
    Images images;
    std::string base = m_url;
    for (const Node* node : m_all)
        if (node->Is("base") && node->Attribute("href")) {
            base = Resolve(m_url, Stripped(*node->Attribute("href")));
            break;
        }
    for (const Node* node : m_all) {
        if (node->Is("body") && images.background.empty())
            if (const std::string* background = node->Attribute("background"))
                images.background = *background;
        if (node->Is("img")) {
            const std::string* source = node->Attribute("src");
            images.sources.push_back(source && !Stripped(*source).empty() ? Resolve(base, Stripped(*source))
                                                                           : std::string());
        }
    }
    return images;
}

}  // namespace dralcet::browser
