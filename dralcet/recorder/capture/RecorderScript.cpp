#include "dralcet/recorder/capture/RecorderScript.h"

#include "dralcet/browser/CdpDocument.h"

namespace dralcet::recorder {

namespace {

constexpr const char* kScript = R"JS(
(() => {
const name = '@BINDING@';
// The binding may come a moment after the script: it is looked for again.
const start = tries => {
  const report = window[name];
  if (window.__kirvaRecorderOn) return;
  if (typeof report !== 'function') { if (tries > 0) setTimeout(() => start(tries - 1), 0); return; }
  Object.defineProperty(window, '__kirvaRecorderOn', {value: true});
  // Pages cannot reach the binding to make up reports.
  try { delete window[name]; } catch (e) {}
  const options = @OPTIONS@;
  let imageTest = false;
  Object.defineProperty(window, '@SWITCH@', {set: v => { imageTest = !!v; }, get: () => imageTest});
@READER@
  const stringify = JSON.stringify;
  const send = o => { try { report(stringify(o)); } catch (e) {} };
  const positions = () => {
    const map = new Map(), all = document.all;
    for (let i = 0; i < all.length; ++i) map.set(all[i], i);
    return map;
  };
  // An input's type as the recording names it: types of later HTML
  // (email, number, ...) are text fields.
  const inputTypes = ['text', 'password', 'checkbox', 'radio', 'submit', 'reset', 'file', 'hidden', 'image', 'button'];
  const typeOf = e => {
    const type = typeof e.type === 'string' ? e.type.toLowerCase() : '';
    return e.tagName === 'INPUT' && !inputTypes.includes(type) ? 'text' : type;
  };
  const state = () => {
    const at = positions(), forms = [];
    for (const f of Array.from(document.forms)) {
      const fields = [];
      for (const e of Array.from(f.elements)) {
        if (!at.has(e)) continue;
        fields.push({e: kirvaRead(e, at.get(e), true), type: typeOf(e), checked: !!e.checked,
                     value: typeof e.value === 'string' ? e.value : '',
                     index: typeof e.selectedIndex === 'number' ? e.selectedIndex : -1});
      }
      forms.push({action: kirvaGet.call(f, 'action') || '', fields});
    }
    return {url: document.URL, count: document.all.length, forms};
  };
  const startTag = e => { const h = e.outerHTML || '', c = h.indexOf('>'); return c < 0 ? h : h.substring(0, c); };
  const takeOver = () => {
    for (const a of Array.from(document.getElementsByTagName('A'))) {
      let handler = null;
      for (const on of ['onclick', 'onkeypress', 'onkeydown'])
        if (typeof a[on] === 'function') { handler = a[on]; a[on] = null; break; }
      if (!handler) continue;
      a.addEventListener('click', ev => { if (handler.call(a, ev) === false) ev.preventDefault(); });
    }
  };
  const loaded = () => { takeOver(); send({k: 'load', state: state()}); };
  if (document.readyState === 'complete') loaded(); else window.addEventListener('load', loaded);
  const now = () => send({k: 'state', state: state()});
  document.addEventListener('click', ev => {
    const e = ev.target;
    if (!(e instanceof Element)) return;
    now();
    const p = positions().get(e);
    if (p === undefined) return;
    const parent = e.parentElement;
    if (imageTest && e.tagName === 'IMG') ev.preventDefault();
    send({k: 'click', e: kirvaRead(e, p, true), id: e.id || '', type: typeOf(e), img: e.tagName === 'IMG',
          src: e.tagName === 'IMG' ? e.src : '', parentHref: parent ? parent.outerHTML.indexOf('href') >= 0 : null});
  }, true);
  for (const type of ['submit', 'change', 'pagehide']) window.addEventListener(type, now, true);
  document.addEventListener('focusout', ev => {
    const e = ev.target;
    if (!(e instanceof HTMLInputElement)) return;
    now();
    if (typeOf(e) !== 'password' || !e.value) return;
    const p = positions().get(e);
    send({k: 'pw', form: e.form ? Array.from(document.forms).indexOf(e.form) : -1, e: kirvaRead(e, p, true),
          value: e.value});
  }, true);
  if (options & 8)
    document.addEventListener('mouseover', ev => {
      const e = ev.target;
      if (!(e instanceof Element)) return;
      const parent = e.parentElement;
      send({k: 'over', p: positions().get(e), tag: e.tagName, id: e.id || '', start: startTag(e),
            parentStart: parent ? startTag(parent) : null});
    }, true);
};
start(50);
})();
)JS";

void Replace(std::string& text, const std::string& what, const std::string& with)
{
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string RecorderScript(unsigned options)
{
    std::string script = kScript;
    Replace(script, "@READER@", browser::ElementReaderScript());
    Replace(script, "@BINDING@", kReportBinding);
    Replace(script, "@SWITCH@", kImageSwitch);
    Replace(script, "@OPTIONS@", std::to_string(options));
    return script;
}

}  // namespace dralcet::recorder
