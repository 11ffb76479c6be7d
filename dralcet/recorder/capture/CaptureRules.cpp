#include "dralcet/recorder/capture/CaptureRules.h"

#include "dralcet/browser/CdpDocument.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

namespace dralcet::recorder {

namespace {

constexpr DWORD kEventTrace = 0x80;
constexpr DWORD kFormTrace = 0x4000000;
constexpr int kPasswordKind = 6;

std::wstring Wide(const std::string& text) { return kirva::AnsiToWide(text); }
bool Same(const std::string& a, const char* b) { return kirva::CompareNoCase(Wide(a), Wide(b)) == 0; }

std::string Text(const Json& report, const char* name)
{
    const auto it = report.find(name);
    return it != report.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<browser::DomElement> ElementOfReport(const Json& item)
{
    try {
        if (!item.is_array() || item.size() != 6)
            return std::nullopt;
        return browser::ElementOfPageArray(item);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<PageState> StateOfReport(const Json& state)
{
    try {
        PageState page;
        page.url = state.at("url").get<std::string>();
        page.count = state.at("count").get<int>();
        for (const Json& form : state.at("forms")) {
            PageForm made;
            made.action = form.value("action", std::string());
            for (const Json& field : form.at("fields")) {
                auto element = ElementOfReport(field.at("e"));
                if (!element)
                    return std::nullopt;
                made.fields.push_back(PageField{std::move(*element), field.value("type", std::string()),
                                                field.value("checked", false), field.value("value", std::string()),
                                                field.value("index", -1)});
            }
            page.forms.push_back(std::move(made));
        }
        return page;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

ReportedDocument::ReportedDocument(std::string url, int count, std::vector<browser::DomElement> elements)
    : m_url(std::move(url)), m_count(count), m_elements(std::move(elements))
{
}

ReportedDocument::ReportedDocument(const PageState& state) : m_url(state.url), m_count(state.count)
{
    for (const auto& form : state.forms)
        for (const auto& field : form.fields)
            m_elements.push_back(field.element);
}

std::optional<browser::TagElements> ReportedDocument::ElementsOfTag(const std::string& tag,
                                                                    const std::vector<std::string>&)
{
    browser::TagElements page;
    page.url = m_url;
    page.count = m_count;
    for (const auto& element : m_elements)
        if (Same(element.tag, tag.c_str()))
            page.elements.push_back(element);
    std::sort(page.elements.begin(), page.elements.end(),
              [](const auto& a, const auto& b) { return a.position < b.position; });
    return page;
}

std::optional<browser::DomElement> ReportedDocument::ElementAt(int position)
{
    for (const auto& element : m_elements)
        if (element.position == position)
            return element;
    return std::nullopt;
}

bool CFormEventsCollection::Insert(std::unique_ptr<CFormEvents> form)
{
    if (!form)
        return false;
    CKirvaRunTime::Trace(kEventTrace, L"CFormEventsCollection::Insert %lx", static_cast<unsigned long>(m_forms.size()));
    m_forms.push_back(std::move(form));
    return true;
}

CFormEvents* CFormEventsCollection::At(int index) const
{
    return index >= 0 && index < Count() ? m_forms[static_cast<std::size_t>(index)].get() : nullptr;
}

void CFormEventsCollection::Empty()
{
    while (!m_forms.empty())
        m_forms.pop_back();
}

CDomEvents::CDomEvents(DocumentKey key, unsigned options, std::wstring sessionVariables, ImageTestState& imageTest,
                       Ask ask)
    : m_key(std::move(key)), m_options(options), m_sessionVariables(std::move(sessionVariables)), m_image(imageTest),
      m_ask(std::move(ask))
{
    m_search.SetSessionVariables(m_sessionVariables);
}

std::optional<CDomEvents::Notice> CDomEvents::Report(const Json& report)
{
    const std::string kind = Text(report, "k");
    if (kind == "load" || kind == "state") {
        auto state = StateOfReport(report.value("state", Json()));
        if (!state)
            return std::nullopt;
        m_state = std::move(*state);
        if (kind == "load")
            CheckForms(false);
    } else if (kind == "click") {
        auto record = std::make_unique<CEventRecord>();
        const int result = Click(report, *record);
        if (result == 1)
            return Notice{capture::kNotifyClick, std::move(record)};
        if (result == 2)
            return Notice{capture::kNotifyImageTest, std::move(record)};
    } else if (kind == "over") {
        return OnMouseOver(report);
    } else if (kind == "pw") {
        Password(report);
    }
    return std::nullopt;
}

int CDomEvents::Click(const Json& report, CEventRecord& record)
{
    CKirvaRunTime::Trace(kEventTrace, L"CDomEvents::OnClick");
    auto element = ElementOfReport(report.value("e", Json()));
    if (!element)
        return 0;
    record.window = m_key;
    record.tagName = Wide(element->tag);
    record.position = element->position;
    record.id = Wide(Text(report, "id"));
    if (m_image.armed && m_image.pending < 0) {
        CKirvaRunTime::Trace(kEventTrace, L"in Image test handling");
        if (report.value("img", false)) {
            record.imageSource = Wide(Text(report, "src"));
            m_image.pending = element->position;
            if (m_ask && m_ask(record.imageSource, kImageQuestionCaption))
                return 2;
            const auto parent = report.find("parentHref");
            if (parent == report.end() || !parent->is_boolean() || !parent->get<bool>()) {
                m_image.armed = false;
                m_image.pending = -1;
            }
            return 0;
        }
        m_image.armed = false;
    }
    CKirvaRunTime::Trace(kEventTrace, L"Click() tag %s ", record.tagName);
    for (const char* field : {"text", "textarea", "select", "password"})
        if (Same(element->tag, field))
            return 0;
    if (Same(element->tag, "input")) {
        const std::string type = Text(report, "type");
        if (!Same(type, "submit") && !Same(type, "image") && !Same(type, "button"))
            return 0;
    }
    record.hash.clear();
    if (m_options & capture::kOptionHashing) {
        ReportedDocument document(m_state.url, m_state.count, {*element});
        std::wstring identity;
        record.hash = m_search.GenerateUniqueString(&document, &*element, identity, false);
    }
    CKirvaRunTime::Trace(kEventTrace, L"Click() Hash string  %s ", record.hash);
    return 1;
}

std::optional<CDomEvents::Notice> CDomEvents::OnMouseOver(const Json& report)
{
    if (!(m_options & capture::kOptionMouseOvers))
        return std::nullopt;
    auto record = std::make_unique<CEventRecord>();
    const std::string tag = Text(report, "tag");
    if (tag.empty() || !report.contains("p") || !report["p"].is_number_integer())
        return std::nullopt;
    record->tagName = Wide(tag);
    record->position = report["p"].get<int>();
    record->id = Wide(Text(report, "id"));
    record->window = m_key;
    if (Same(tag, "BODY"))
        return std::nullopt;
    // The start tag with its tag name as the element names it (upper case
    // for HTML), as the rule below reads it.
    std::string start = Text(report, "start");
    if (start.size() > tag.size() && start[0] == '<')
        start.replace(1, tag.size(), tag);
    bool fromParent = false;
    if (start.find("onmouseover") == std::string::npos && start.find("SPAN") == std::string::npos) {
        if (!Same(tag, "img"))
            return std::nullopt;
        const auto parent = report.find("parentStart");
        if (parent == report.end() || !parent->is_string() ||
            parent->get<std::string>().find("onmouseover") == std::string::npos)
            return std::nullopt;
        start = parent->get<std::string>();
        fromParent = true;
    }
    CKirvaRunTime::Trace(kEventTrace, L"OnMouseOver  %s parent %d", Wide(start), fromParent ? 1 : 0);
    return Notice{capture::kNotifyMouseOver, std::move(record)};
}

bool CDomEvents::CheckForms(bool compare)
{
    if (m_state.forms.empty())
        return false;
    CKirvaRunTime::Trace(kFormTrace, compare ? L"comparing %d form objects for doc %s" : L"setting up %d form objects for doc %s",
                         static_cast<int>(m_state.forms.size()), Wide(m_state.url));
    ReportedDocument document(m_state);
    for (std::size_t i = 0; i < m_state.forms.size(); ++i) {
        const PageForm& form = m_state.forms[i];
        CKirvaRunTime::Trace(kFormTrace, L"Processing form  %d %s", static_cast<int>(i), Wide(form.action));
        if (!m_forms)
            m_forms = std::make_unique<CFormEventsCollection>();
        if (!compare) {
            auto sink = std::make_unique<CFormEvents>();
            sink->search.SetSessionVariables(m_sessionVariables);
            sink->passwordSearch.SetSessionVariables(m_sessionVariables);
            SetupandCompareForms(form, false, *sink, sink->snapshot, document);
            sink->fields = sink->snapshot;
            if (!m_forms->Insert(std::move(sink)))
                CKirvaRunTime::Trace(kFormTrace, L"could not insert form in collection");
            continue;
        }
        CFormEvents* sink = m_forms->At(static_cast<int>(i));
        if (!sink || sink->snapshot.empty())
            continue;
        if (m_options & capture::kOptionConfirmContents) {
            sink->fields.clear();
            SetupandCompareForms(form, false, *sink, sink->fields, document);
        } else if (!SetupandCompareForms(form, true, *sink, sink->fields, document)) {
            CKirvaRunTime::Trace(kFormTrace, L"dynamic form .. must record all remaining fields");
            sink->fields.clear();
            SetupandCompareForms(form, false, *sink, sink->fields, document);
        }
    }
    return true;
}

bool CDomEvents::SetupandCompareForms(const PageForm& form, bool compare, CFormEvents& sink,
                                      std::vector<CFormField>& into, ReportedDocument& document)
{
    // A compare starts from the snapshot each time, so that comparing again
    // (another navigation of the same page) pairs the fields as the first did.
    std::vector<CFormField> working;
    if (compare)
        working = sink.snapshot;
    std::size_t cursor = 0;
    CKirvaRunTime::Trace(kFormTrace, L"form has %d fields compare=%d", static_cast<int>(form.fields.size()),
                         compare ? 1 : 0);
    for (const PageField& field : form.fields) {
        const std::string& tag = field.element.tag;
        int kind = -1;
        std::wstring value;
        if (Same(tag, "input")) {
            CKirvaRunTime::Trace(kFormTrace, L"Input control type %s ", Wide(field.type));
            if (Same(field.type, "hidden"))
                continue;
            if (Same(field.type, "checkbox") || Same(field.type, "radio")) {
                kind = Same(field.type, "radio") ? 5 : 4;
                value = field.checked ? L"1" : L"0";
            } else if (Same(field.type, "text") || Same(field.type, "password")) {
                kind = Same(field.type, "text") ? 0 : kPasswordKind;
                value = Wide(field.value);
                if (compare && kind == kPasswordKind && cursor < working.size()) {
                    // The value typed, which the page need not show any more;
                    // the last one typed into the field counts.
                    for (auto it = sink.passwords.rbegin(); it != sink.passwords.rend(); ++it)
                        if (it->secondHash == working[cursor].secondHash) {
                            value = it->value;
                            break;
                        }
                }
            } else {
                continue;
            }
        } else if (Same(tag, "textarea")) {
            kind = 1;
            value = Wide(field.value);
        } else if (Same(tag, "select")) {
            kind = 2;
            value = std::to_wstring(field.selectedIndex);
        } else {
            continue;
        }
        if (compare) {
            if (!CompareField(sink, working, cursor, value, document))
                return false;
            continue;
        }
        AddField(sink, into, field, kind, value, document);
        if (kind == kPasswordKind && !sink.connected) {
            sink.connected = true;
            CKirvaRunTime::Trace(kEventTrace, L"CFormEvents Setup connection point for form");
        }
    }
    if (compare)
        into = std::move(working);
    return true;
}

void CDomEvents::AddField(CFormEvents& sink, std::vector<CFormField>& into, const PageField& field, int kind,
                          const std::wstring& value, ReportedDocument& document)
{
    CFormField made;
    made.kind = kind;
    made.tagName = Wide(field.element.tag);
    made.position = field.element.position;
    made.value = value;
    if (m_options & capture::kOptionHashing) {
        std::wstring identity;
        made.hash = sink.search.GenerateUniqueString(&document, &field.element, identity, false);
        made.secondHash = sink.search.GenerateUniqueString(&document, &field.element, identity, true);
    }
    into.push_back(std::move(made));
}

bool CDomEvents::CompareField(CFormEvents& sink, std::vector<CFormField>& working, std::size_t& cursor,
                              const std::wstring& value, ReportedDocument& document)
{
    if (cursor >= working.size())
        return false;
    CFormField& record = working[cursor];
    if (!sink.search.DoDOMSearch(&document, record.position, record.tagName, record.secondHash, true))
        return false;
    if (value == record.value) {
        // A password's value stays out of the trace.
        CKirvaRunTime::Trace(kFormTrace, L"removing element  %s %d",
                             record.kind == kPasswordKind ? std::wstring() : value, record.position);
        working.erase(working.begin() + static_cast<std::ptrdiff_t>(cursor));
        return true;
    }
    record.value = value;
    ++cursor;
    return true;
}

void CDomEvents::Password(const Json& report)
{
    auto element = ElementOfReport(report.value("e", Json()));
    if (!element)
        return;
    CKirvaRunTime::Trace(kEventTrace, L"OnBeforeDeActivate doc=%s pos=%d", Wide(m_state.url), element->position);
    const int form = report.value("form", -1);
    CFormEvents* sink = m_forms ? m_forms->At(form) : nullptr;
    if (!sink || !sink->connected || !Same(element->tag, "input"))
        return;
    const std::string value = Text(report, "value");
    if (value.empty())
        return;
    CKirvaRunTime::Trace(kEventTrace, L"OnBeforeDeActivate a password field was left");
    CFormField made;
    made.kind = kPasswordKind;
    made.position = element->position;
    made.tagName = Wide(element->tag);
    made.value = Wide(value);
    ReportedDocument document(m_state.url, m_state.count, {*element});
    std::wstring identity;
    made.secondHash = sink->passwordSearch.GenerateUniqueString(&document, &*element, identity, true);
    sink->passwords.push_back(std::move(made));
}

void CDomEvents::GeneratePendingScriptOutput()
{
    if (m_forms)
        CheckForms(true);
}

void CDomEvents::WriteForms(IParser& parser, const std::wstring& targetId)
{
    if (!m_forms)
        return;
    for (int i = 0; i < m_forms->Count(); ++i) {
        CFormEvents* sink = m_forms->At(i);
        if (!sink || sink->fields.empty())
            continue;
        CKirvaRunTime::Trace(kFormTrace, L">>>>StartForm %s ", targetId);
        parser.StartForm(targetId, i);
        for (const CFormField& field : sink->fields) {
            if (field.kind == kPasswordKind)
                CKirvaRunTime::Trace(kFormTrace, L"Form command %d %d ", field.kind, field.position);
            else
                CKirvaRunTime::Trace(kFormTrace, L"Form command %d %d %s ", field.kind, field.position, field.value);
            parser.FormInput(field.kind, field.position, field.value, field.hash);
        }
        parser.CloseForm();
    }
    DeleteForms();
}

void CDomEvents::DeleteForms()
{
    if (!m_forms)
        return;
    m_forms->Empty();
    m_forms.reset();
}

}  // namespace dralcet::recorder
