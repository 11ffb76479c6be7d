// The document of a Chromium window or frame: each member runs one function
// in the page (one DevTools round trip) and reads its answer by value.
#pragma once

#include "dralcet/browser/DevToolsClient.h"
#include "dralcet/browser/DomDocument.h"

#include <functional>

namespace dralcet::browser {

// The page-side reader of elements: a script that defines
// kirvaRead(element, position, withHtml), which gives an element as
// [position, tagName, [name, value, ...], in a form, form action, outer HTML
// or null]. Others that read elements in a page (the recorder) use it too,
// so every reader sees the same attributes.
const char* ElementReaderScript();
// That array as an element; throws Json::exception on another shape.
DomElement ElementOfPageArray(const Json& item);

class CdpDocument : public DomDocument
{
public:
    // Runs a function declaration with JSON arguments in the document's
    // window; its value, or nothing when the call or the function failed.
    using Runner = std::function<std::optional<Json>(const std::string& declaration, const Json& arguments)>;
    explicit CdpDocument(Runner run) : m_run(std::move(run)) {}

    std::string Url() override;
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
    bool Click(int position) override;
    std::optional<std::string> BodyText() override;
    std::optional<Images> ImageSources() override;

private:
    std::optional<Json> Run(const char* declaration, const Json& arguments);
    bool RunTrue(const char* declaration, const Json& arguments);
    Runner m_run;
};

}  // namespace dralcet::browser
