// Browser windows over in-memory pages, for tests that need no browser: the
// test sets each window's document and frames and raises the events itself.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/browser/MemoryDocument.h"

#include <functional>

namespace dralcet::browser {

class MemoryWindow : public BrowserWindow, public std::enable_shared_from_this<MemoryWindow>
{
public:
    explicit MemoryWindow(bool frame = false, MemoryWindow* top = nullptr) : m_frame(frame), m_top(top) {}

    // The document: its URL, a new document id, its HTML and embedded
    // objects (null for an element that holds no document).
    void Load(std::string url, std::string html = {}, std::vector<WindowPtr> objects = {})
    {
        m_url = std::move(url);
        m_html = std::move(html);
        m_objects = std::move(objects);
        m_document = "doc" + std::to_string(++s_documents);
        m_dom.reset();
    }
    // A frame of this window's page (its events go to this window's sink).
    std::shared_ptr<MemoryWindow> MakeFrame()
    {
        return std::make_shared<MemoryWindow>(true, m_top ? m_top : this);
    }
    WindowEvents* sink() const { return (m_top ? m_top : this)->m_sink; }
    // Raises the events of a finished document: the window's own or a frame's.
    void CompleteDocument()
    {
        if (auto* s = sink())
            s->DocumentComplete(shared_from_this(), m_url);
    }

    // Calls made on the window, for the tests to check.
    int calls = 0;
    bool visible = true;
    bool quit = false;
    bool failAdvise = false;

    bool IsFrame() const override { return m_frame; }
    bool Advise(WindowEvents* sink) override
    {
        ++calls;
        if (failAdvise || !sink || m_sink)
            return false;
        m_sink = sink;
        return true;
    }
    bool Unadvise(WindowEvents* sink) override
    {
        ++calls;
        if (m_sink != sink)
            return false;
        m_sink = nullptr;
        return true;
    }
    std::string DocumentUrl() override { return ++calls, m_url; }
    std::string DocumentId() override { return ++calls, m_document; }
    std::vector<WindowPtr> EmbeddedObjects() override { return ++calls, m_objects; }
    std::optional<std::string> OuterHtml() override { return ++calls, m_html; }
    bool Navigate(const std::string& url) override { return ++calls, Load(url), true; }
    // The page's elements, parsed once per document; what the actions do to
    // it stays until the next Load.
    DocumentPtr Document() override { return ++calls, Dom(); }
    std::shared_ptr<MemoryDocument> Dom()
    {
        if (!m_dom)
            m_dom = std::make_shared<MemoryDocument>(m_url, m_html);
        return m_dom;
    }
    bool Stop() override { return ++calls, true; }
    bool Quit() override { return ++calls, quit = true, true; }
    bool SetVisible(bool v) override { return ++calls, visible = v, true; }
    std::string Handle() override { return m_frame ? std::string() : "memory"; }

private:
    bool m_frame;
    MemoryWindow* m_top;
    WindowEvents* m_sink = nullptr;
    std::string m_url;
    std::string m_html;
    std::string m_document;
    std::vector<WindowPtr> m_objects;
    std::shared_ptr<MemoryDocument> m_dom;
    static inline int s_documents = 0;
};

class MemoryBrowser : public BrowserEngine
{
public:
    MemoryBrowser() : first(std::make_shared<MemoryWindow>()) {}
    WindowPtr FirstWindow() override { return first; }
    bool Alive() override { return alive; }
    // A page of `opener` opens a window: its sink hears of it.
    std::shared_ptr<MemoryWindow> Open(MemoryWindow& opener)
    {
        auto window = std::make_shared<MemoryWindow>();
        auto* sink = opener.sink();
        if (!sink || !sink->NewWindow(window))
            window->Quit();
        return window;
    }
    std::shared_ptr<MemoryWindow> first;
    bool alive = true;
};

}  // namespace dralcet::browser
