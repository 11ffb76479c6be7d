// The document of a browser window as the player's actions and the element
// search see it. Elements are named by their position in `document.all`
// (every element, in document order, from 0). Each member is one call to the
// browser: the search reads every element of a tag with its raw attributes at
// once and computes identities and hashes itself, so a page of thousands of
// links costs one round trip, not one per link.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dralcet::browser {

// An element as read for its identity. Texts are UTF-8.
struct DomElement
{
    int position = -1;
    std::string tag;  // as the document names it (upper case for HTML)
    // The attributes as written in the page (raw values), names in lower case.
    std::vector<std::pair<std::string, std::string>> attributes;
    // The raw action attribute of the element's form; false outside a form.
    bool inForm = false;
    std::string formAction;
    // Filled when asked for, and for elements without any identifying attribute.
    std::optional<std::string> outerHtml;

    // The raw value of an attribute (name in any case); null when absent.
    const std::string* Attribute(std::string_view name) const
    {
        for (const auto& [key, value] : attributes)
            if (key.size() == name.size() &&
                std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    return a == ((b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b);
                }))
                return &value;
        return nullptr;
    }
};

// Every element of one tag, with what their identities need besides.
struct TagElements
{
    std::string url;  // the document's URL (the base of relative links)
    int count = 0;    // the number of elements in the document
    std::vector<DomElement> elements;  // in document order
};

// A form field's kind.
struct DomField
{
    std::string tag;   // "INPUT", "TEXTAREA", "SELECT", ...
    std::string type;  // the type property in lower case ("text" for an input without one)
    std::string outerHtml;
};

class DomDocument
{
public:
    virtual ~DomDocument() = default;

    // The document's URL (the base of relative links); empty when unknown.
    virtual std::string Url() = 0;

    // Every element whose tag equals `tag` (any case). `identifying` names the
    // attributes that identify such an element: the outer HTML is read only for
    // elements that have none of them. Nothing when the document cannot be read.
    virtual std::optional<TagElements> ElementsOfTag(const std::string& tag,
                                                     const std::vector<std::string>& identifying) = 0;
    // The element at a position with its outer HTML; nothing when there is none.
    virtual std::optional<DomElement> ElementAt(int position) = 0;
    // The outer HTML of every element in document order (for the element dump).
    virtual std::optional<std::vector<std::string>> OuterHtmls() = 0;

    // Form fields. The setters answer false when the element is gone.
    virtual std::optional<DomField> Field(int position) = 0;
    virtual bool SetValue(int position, const std::string& value) = 0;
    virtual bool SetChecked(int position, bool checked) = 0;
    virtual bool SetSelectedIndex(int position, int index) = 0;

    // Whether the element has a handler for the event ("onclick"), and firing
    // it (as the page's own event, bubbling as such events do).
    virtual bool HasHandler(int position, const std::string& event) = 0;
    virtual bool FireEvent(int position, const std::string& event) = 0;
    // Clicks the element as a user would, its default action included (a
    // link is followed, a form sent, a box changed); without a browser the
    // click is a fired "onclick".
    virtual bool Click(int position) { return FireEvent(position, "onclick"); }

    // The rendered text of the body; nothing without a body.
    virtual std::optional<std::string> BodyText() = 0;
    // The body's background attribute as written, and the resolved (absolute)
    // source of every image of the document's image collection.
    struct Images
    {
        std::string background;
        std::vector<std::string> sources;
    };
    virtual std::optional<Images> ImageSources() = 0;
};

using DocumentPtr = std::shared_ptr<DomDocument>;

}  // namespace dralcet::browser
