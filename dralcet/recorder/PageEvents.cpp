#include "dralcet/recorder/PageEvents.h"

#include "dralcet/browser/DomSearch.h"
#include "dralcet/recorder/IEObject.h"
#include "dralcet/recorder/RecordingFlags.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <nlohmann/json.hpp>

#include <map>

namespace dralcet::recorder {

namespace {

std::map<const browser::BrowserWindow*, CPageEvents*>& Sinks()
{
    static std::map<const browser::BrowserWindow*, CPageEvents*> sinks;
    return sinks;
}

// Clicks are heard in the capture phase of the document, after the message
// trapper's listener on the window: a click the trapper swallows is never
// heard. The element is the link or control the click went to, else the
// element itself; typing into fields is the form capture's.
constexpr const char* kScript = R"JS((function(){
  if (window.__kirvaRecorder) return;
  window.__kirvaRecorder = true;
  function send(kind, e) {
    var el = e.target;
    if (!el || el.nodeType !== 1 || typeof kirvaRecorderEvent !== 'function') return;
    if (kind === 'click') {
      var owner = el.closest('a,area,button,input');
      if (owner) el = owner;
      var tag = el.tagName;
      var type = (el.type || '').toLowerCase();
      if (tag === 'SELECT' || tag === 'OPTION' || tag === 'TEXTAREA' ||
          (tag === 'INPUT' && ['submit','image','button','reset'].indexOf(type) < 0)) return;
    }
    var all = document.getElementsByTagName('*');
    kirvaRecorderEvent(JSON.stringify({kind: kind, tag: el.tagName, position: Array.prototype.indexOf.call(all, el),
                                       id: el.id || '', src: el.tagName === 'IMG' ? el.src : ''}));
  }
  document.addEventListener('click', function(e) { send('click', e); }, true);
  document.addEventListener('mouseover', function(e) { send('mouseover', e); }, true);
})();)JS";

}  // namespace

const std::string& CaptureScript()
{
    static const std::string script = kScript;
    return script;
}

CPageEvents::CPageEvents(CSIEobject* owner, browser::WindowPtr window, std::string documentId)
    : m_pOwner(owner), m_window(std::move(window)), m_documentId(std::move(documentId))
{
    if (!m_window || m_documentId.empty())
        return;
    auto [it, added] = Sinks().emplace(m_window.get(), this);
    if (!added)
        it->second = this;
    m_connected = true;
}

CPageEvents::~CPageEvents()
{
    auto it = Sinks().find(m_window.get());
    if (it != Sinks().end() && it->second == this)
        Sinks().erase(it);
}

bool CPageEvents::Deliver(const browser::WindowPtr& window, const std::string& payload)
{
    auto it = Sinks().find(window.get());
    if (it == Sinks().end())
        return false;
    it->second->OnEvent(payload);
    return true;
}

void CPageEvents::OnEvent(const std::string& payload)
{
    const auto event = nlohmann::json::parse(payload, nullptr, false);
    if (!event.is_object())
        return;
    auto record = std::make_unique<CElementRecord>();
    record->tagName = kirva::AnsiToWide(event.value("tag", ""));
    record->position = event.value("position", -1);
    record->id = kirva::AnsiToWide(event.value("id", ""));
    record->imageSource = kirva::AnsiToWide(event.value("src", ""));
    record->window = m_window;
    if (record->position < 0 || record->tagName.empty())
        return;
    RecordingFlags& flags = Flags();
    const std::string kind = event.value("kind", "");
    if (kind == "mouseover") {
        if (!flags.mouseOvers || record->tagName == L"BODY")
            return;
        m_pOwner->notify(kNotifyMouseOver, NotifyData{std::move(record), nullptr});
        return;
    }
    if (kind != "click")
        return;
    if (flags.imageTestArmed && record->tagName == L"IMG") {
        flags.pendingImagePosition = record->position;
        m_pOwner->notify(kNotifyImageTest, NotifyData{std::move(record), nullptr});
        return;
    }
    if (flags.hashing) {
        if (auto document = m_window->Document()) {
            if (auto element = document->ElementAt(record->position)) {
                browser::CDomSearch search;
                search.SetSessionVariables(flags.sessionVariables);
                std::wstring identity;
                record->hash = search.GenerateUniqueString(document.get(), &*element, identity, false);
            }
        }
    }
    m_pOwner->notify(kNotifyClick, NotifyData{std::move(record), nullptr});
}

}  // namespace dralcet::recorder
