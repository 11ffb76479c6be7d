// What the recorder makes of the reports of its page script: clicks become
// click records (later SINGLECLICK steps), mouse-overs MOUSEOVER records, an
// image click under the image test an image test, and the forms of each
// document a snapshot at load that is compared before the page is left, so
// that only what the user changed becomes the Form step. Hashes are the
// element search's (dralcet/browser), so a recorded hash is the player's.
// Plain classes over the reports' JSON: no browser needed to test them.
#pragma once

#include "dralcet/browser/DomDocument.h"
#include "dralcet/browser/DomSearch.h"
#include "dralcet/scriptparser/ParserInterfaces.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dralcet::recorder {

using Json = nlohmann::json;

// The capture's names of the recording's option bits it follows and of its
// notification codes: in a namespace of their own, as the recorder's program
// has the same names for the same values.
namespace capture {
inline constexpr unsigned kOptionHashing = 0x04;
inline constexpr unsigned kOptionMouseOvers = 0x08;
inline constexpr unsigned kOptionConfirmContents = 0x20;

inline constexpr int kNotifyClick = 0;
inline constexpr int kNotifyMouseOver = 6;
inline constexpr int kNotifyImageTest = 7;
}  // namespace capture

inline constexpr const wchar_t* kImageQuestionCaption = L"KirvaRecorder:   do you want this URL?";

// Which document of which browser page a record came from.
struct DocumentKey
{
    std::string session;  // the page's DevTools session
    std::string frame;    // the frame's id (the page's main frame for its top document)
    int context = 0;      // the document's script context
    bool operator==(const DocumentKey&) const = default;
};

struct CEventRecord
{
    std::wstring tagName;
    int position = -1;
    std::wstring id;
    std::wstring imageSource;
    std::wstring text;
    DocumentKey window;
    std::wstring targetId;  // the window object fills it
    std::wstring hash;
};

struct CFormField
{
    int kind = 0;  // 0 text, 1 text area, 2 list, 4 check box, 5 radio button, 6 password
    std::wstring tagName;
    int position = -1;
    int spare = 0;
    std::wstring hash;        // form-field setting off
    std::wstring secondHash;  // form-field setting on
    std::wstring spareText;
    std::wstring value;
};

// A document's forms as the page reported them, read as a document by the
// element search.
struct PageField
{
    browser::DomElement element;
    std::string type;  // an input's type, lower case
    bool checked = false;
    std::string value;
    int selectedIndex = -1;
};
struct PageForm
{
    std::string action;
    std::vector<PageField> fields;
};
struct PageState
{
    std::string url;
    int count = 0;
    std::vector<PageForm> forms;
};

// Null when the JSON is not an element or a state of the page script.
std::optional<browser::DomElement> ElementOfReport(const Json& item);
std::optional<PageState> StateOfReport(const Json& state);

// The elements the page reported, as a document (URL, element count, the
// elements by position); everything else answers nothing.
class ReportedDocument : public browser::DomDocument
{
public:
    ReportedDocument(std::string url, int count, std::vector<browser::DomElement> elements);
    explicit ReportedDocument(const PageState& state);
    std::string Url() override { return m_url; }
    std::optional<browser::TagElements> ElementsOfTag(const std::string& tag,
                                                      const std::vector<std::string>& identifying) override;
    std::optional<browser::DomElement> ElementAt(int position) override;
    std::optional<std::vector<std::string>> OuterHtmls() override { return std::nullopt; }
    std::optional<browser::DomField> Field(int) override { return std::nullopt; }
    bool SetValue(int, const std::string&) override { return false; }
    bool SetChecked(int, bool) override { return false; }
    bool SetSelectedIndex(int, int) override { return false; }
    bool HasHandler(int, const std::string&) override { return false; }
    bool FireEvent(int, const std::string&) override { return false; }
    std::optional<std::string> BodyText() override { return std::nullopt; }
    std::optional<Images> ImageSources() override { return std::nullopt; }

private:
    std::string m_url;
    int m_count;
    std::vector<browser::DomElement> m_elements;
};

// One form's capture: the snapshot at load, the fields still to write, and
// the passwords typed into it.
class CFormEvents
{
public:
    std::vector<CFormField> snapshot;
    std::vector<CFormField> fields;
    std::vector<CFormField> passwords;
    bool connected = false;  // it listens for its password fields
    browser::CDomSearch search;
    browser::CDomSearch passwordSearch;
};

class CFormEventsCollection
{
public:
    bool Insert(std::unique_ptr<CFormEvents> form);
    CFormEvents* At(int index) const;
    int Count() const { return static_cast<int>(m_forms.size()); }
    void Empty();

private:
    std::vector<std::unique_ptr<CFormEvents>> m_forms;
};

// The image test, shared by every document of the recording: armed by the
// tool bar's Image button, asked on the next image click.
struct ImageTestState
{
    bool armed = false;
    int pending = -1;  // position of the image asked about; -1 none
};

// The capture of one document.
class CDomEvents
{
public:
    // `ask` puts the image test's yes/no question.
    using Ask = std::function<bool(const std::wstring& text, const std::wstring& caption)>;
    CDomEvents(DocumentKey key, unsigned options, std::wstring sessionVariables, ImageTestState& imageTest, Ask ask);

    const DocumentKey& key() const { return m_key; }
    const std::string& url() const { return m_state.url; }
    // The page's reports. Each answers the code to notify and its record,
    // or nothing.
    struct Notice
    {
        int code;
        std::unique_ptr<CEventRecord> record;
    };
    std::optional<Notice> Report(const Json& report);

    // The analysis of a click: 0 nothing to record, 1 a click, 2 an image test.
    int Click(const Json& report, CEventRecord& record);
    std::optional<Notice> OnMouseOver(const Json& report);
    // Set-up (false) takes the snapshot; compare (true) reduces it to what
    // changed, using the forms as the page last reported them. False when
    // the document has no forms.
    bool CheckForms(bool compare);
    // Before the page is left: the forms compared.
    void GeneratePendingScriptOutput();
    // One Form step per form that has fields left, then the forms are
    // forgotten (the next document starts afresh).
    void WriteForms(IParser& parser, const std::wstring& targetId);
    CFormEventsCollection* forms() const { return m_forms.get(); }
    void DeleteForms();

private:
    bool SetupandCompareForms(const PageForm& form, bool compare, CFormEvents& sink,
                              std::vector<CFormField>& into, ReportedDocument& document);
    void AddField(CFormEvents& sink, std::vector<CFormField>& into, const PageField& field, int kind,
                  const std::wstring& value, ReportedDocument& document);
    bool CompareField(CFormEvents& sink, std::vector<CFormField>& working, std::size_t& cursor,
                      const std::wstring& value, ReportedDocument& document);
    void Password(const Json& report);

    DocumentKey m_key;
    unsigned m_options;
    std::wstring m_sessionVariables;
    ImageTestState& m_image;
    Ask m_ask;
    browser::CDomSearch m_search;
    PageState m_state;  // the forms as last reported
    std::unique_ptr<CFormEventsCollection> m_forms;
};

}  // namespace dralcet::recorder
