// A document parsed from HTML in memory (gumbo's HTML5 tree building), for
// tests and tools that need no browser. Elements, positions, raw attributes
// and outer HTML are what Chromium gives for the same page; the rendered
// text is a plain approximation (block elements break lines, white space
// collapses). No script runs: set values and fired events are only recorded.
#pragma once

#include "dralcet/browser/DomDocument.h"

#include <memory>
#include <string>
#include <vector>

namespace dralcet::browser {

class MemoryDocument : public DomDocument
{
public:
    MemoryDocument(std::string url, const std::string& html);
    ~MemoryDocument() override;

    // What was done to the page: events fired, in order, and field states.
    struct Fired
    {
        int position;
        std::string event;
        bool operator==(const Fired&) const = default;
    };
    std::vector<Fired> fired;
    std::string Value(int position) const;
    bool Checked(int position) const;
    int SelectedIndex(int position) const;

    std::string Url() override { return m_url; }
    std::optional<TagElements> ElementsOfTag(const std::string& tag,
                                             const std::vector<std::string>& identifying) override;
    std::optional<DomElement> ElementAt(int position) override;
    std::optional<std::vector<std::string>> OuterHtmls() override;
    std::optional<DomField> Field(int position) override;
    bool SetValue(int position, const std::string& value) override;
    bool SetChecked(int position, bool checked) override;
    bool SetSelectedIndex(int position, int index) override;
    bool HasHandler(int position, const std::string& event) override;
    bool FireEvent(int position, const std::string& event) override;
    std::optional<std::string> BodyText() override;
    std::optional<Images> ImageSources() override;

    struct Node;

private:
    Node* At(int position) const;
    DomElement Read(int position, bool withHtml) const;

    std::string m_url;
    std::unique_ptr<Node> m_root;
    std::vector<Node*> m_all;  // every element in document order
};

}  // namespace dralcet::browser
