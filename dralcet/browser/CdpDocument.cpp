#include "dralcet/browser/CdpDocument.h"

namespace dralcet::browser {

namespace {

// An element as [position, tagName, [name, value, ...], in a form, form
// action, outer HTML or null]. Attributes are read through Element's own
// accessors: a form's fields may shadow the names on the form itself.
constexpr const char* kReadElement = R"JS(
const kirvaRead = (e, i, withHtml) => {
  const attributes = [];
  for (const a of kirvaAttrs.call(e)) attributes.push(a.name, a.value);
  let form = null;
  if (e.tagName === 'INPUT') form = e.form;
  return [i, e.tagName, attributes, form ? 1 : 0,
          form ? (kirvaGet.call(form, 'action') || '') : '', withHtml ? e.outerHTML : null];
};
const kirvaAttrs = Object.getOwnPropertyDescriptor(Element.prototype, 'attributes').get;
const kirvaGet = Element.prototype.getAttribute;
const kirvaHas = Element.prototype.hasAttribute;
)JS";

std::string Function(const std::string& parameters, const std::string& body)
{
    return "function(" + parameters + ") {" + kReadElement + body + "}";
}

}  // namespace

const char* ElementReaderScript() { return kReadElement; }

DomElement ElementOfPageArray(const Json& item)
{
    DomElement element;
    element.position = item.at(0).get<int>();
    element.tag = item.at(1).get<std::string>();
    const Json& attributes = item.at(2);
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2)
        element.attributes.emplace_back(attributes[i].get<std::string>(), attributes[i + 1].get<std::string>());
    element.inForm = item.at(3).get<int>() != 0;
    element.formAction = item.at(4).get<std::string>();
    if (item.at(5).is_string())
        element.outerHtml = item.at(5).get<std::string>();
    return element;
}

std::optional<Json> CdpDocument::Run(const char* declaration, const Json& arguments)
{
    if (!m_run)
        return std::nullopt;
    auto value = m_run(declaration, arguments);
    if (!value || value->is_null())
        return std::nullopt;
    return value;
}

bool CdpDocument::RunTrue(const char* declaration, const Json& arguments)
{
    auto value = Run(declaration, arguments);
    return value && value->is_boolean() && value->get<bool>();
}

std::string CdpDocument::Url()
{
    auto value = Run("function() { return document.URL; }", Json::array());
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::optional<TagElements> CdpDocument::ElementsOfTag(const std::string& tag,
                                                      const std::vector<std::string>& identifying)
{
    static const std::string declaration = Function("tag, names", R"JS(
  const all = document.all, n = all.length, out = [], wanted = tag.toUpperCase();
  for (let i = 0; i < n; ++i) {
    const e = all[i];
    if (e.tagName.toUpperCase() !== wanted) continue;
    let identified = false;
    for (const name of names)
      if (kirvaHas.call(e, name)) { identified = true; break; }
    out.push(kirvaRead(e, i, !identified));
  }
  return [document.URL, n, out];
)JS");
    auto value = Run(declaration.c_str(), Json::array({tag, identifying}));
    if (!value || !value->is_array() || value->size() != 3)
        return std::nullopt;
    try {
        TagElements page;
        page.url = value->at(0).get<std::string>();
        page.count = value->at(1).get<int>();
        for (const auto& item : value->at(2))
            page.elements.push_back(ElementOfPageArray(item));
        return page;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<DomElement> CdpDocument::ElementAt(int position)
{
    static const std::string declaration =
        Function("p", "const e = document.all[p]; return e ? kirvaRead(e, p, true) : null;");
    auto value = Run(declaration.c_str(), Json::array({position}));
    if (!value || !value->is_array())
        return std::nullopt;
    try {
        return ElementOfPageArray(*value);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> CdpDocument::OuterHtmls()
{
    auto value = Run("function() { return Array.from(document.all, e => e.outerHTML); }", Json::array());
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> all;
    for (const auto& html : *value)
        all.push_back(html.is_string() ? html.get<std::string>() : std::string());
    return all;
}

std::optional<DomField> CdpDocument::Field(int position)
{
    auto value = Run(R"JS(function(p) {
  const e = document.all[p];
  if (!e) return null;
  const field = /^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(e.tagName) && typeof e.type === 'string';
  return [e.tagName, field ? e.type.toLowerCase() : '', e.outerHTML];
})JS",
                     Json::array({position}));
    if (!value || !value->is_array() || value->size() != 3)
        return std::nullopt;
    return DomField{value->at(0).get<std::string>(), value->at(1).get<std::string>(), value->at(2).get<std::string>()};
}

bool CdpDocument::SetValue(int position, const std::string& value)
{
    return RunTrue("function(p, v) { const e = document.all[p]; if (!e) return false; e.value = v; return true; }",
                   Json::array({position, value}));
}

bool CdpDocument::SetChecked(int position, bool checked)
{
    return RunTrue("function(p, c) { const e = document.all[p]; if (!e) return false; e.checked = c; return true; }",
                   Json::array({position, checked}));
}

bool CdpDocument::SetSelectedIndex(int position, int index)
{
    return RunTrue(
        "function(p, i) { const e = document.all[p]; if (!e) return false; e.selectedIndex = i; return true; }",
        Json::array({position, index}));
}

bool CdpDocument::HasHandler(int position, const std::string& event)
{
    return RunTrue(R"JS(function(p, name) {
  const e = document.all[p];
  return !!e && (e.getAttribute(name) !== null || typeof e[name.toLowerCase()] === 'function');
})JS",
                   Json::array({position, event}));
}

bool CdpDocument::FireEvent(int position, const std::string& event)
{
    return RunTrue(R"JS(function(p, name) {
  const e = document.all[p];
  if (!e) return false;
  const type = name.replace(/^on/i, '').toLowerCase();
  let event;
  if (/^(click|dblclick|contextmenu|mouse(down|up|over|out|move))$/.test(type))
    event = new MouseEvent(type, {bubbles: true, cancelable: true, view: window});
  else if (/^key(down|up|press)$/.test(type))
    event = new KeyboardEvent(type, {bubbles: true, cancelable: true, view: window});
  else if (/^(focus|blur)$/.test(type))
    event = new FocusEvent(type, {view: window});
  else
    event = new Event(type, {bubbles: !/^(load|unload|scroll|mouseenter|mouseleave)$/.test(type), cancelable: true});
  e.dispatchEvent(event);
  return true;
})JS",
                   Json::array({position, event}));
}

bool CdpDocument::Click(int position)
{
    return RunTrue("function(p) { const e = document.all[p]; if (!e) return false; e.click(); return true; }",
                   Json::array({position}));
}

std::optional<std::string> CdpDocument::BodyText()
{
    auto value = Run("function() { return document.body ? document.body.innerText : null; }", Json::array());
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<DomDocument::Images> CdpDocument::ImageSources()
{
    auto value = Run(R"JS(function() {
  const body = document.body;
  const background = body && body.tagName === 'BODY' ? (body.getAttribute('background') || '') : '';
  return [background, Array.from(document.images, i => i.src)];
})JS",
                     Json::array());
    if (!value || !value->is_array() || value->size() != 2)
        return std::nullopt;
    Images images;
    images.background = value->at(0).get<std::string>();
    for (const auto& source : value->at(1))
        images.sources.push_back(source.get<std::string>());
    return images;
}

}  // namespace dralcet::browser
