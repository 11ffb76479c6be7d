// The three browser tabs: the scan properties (tab 0) and site properties
// (tab 5), XML files shown through their style sheet, and the browser view
// (tab 1) with the selected page or a report. The views' rules live here;
// the page itself is drawn by an IBrowserView (Qt in the program, a
// recording fake in tests).
#pragma once

#include <functional>
#include <string>

namespace kirva::desktop {

class ILauncher;
class KVTLDoc;

class IBrowserView
{
public:
    virtual ~IBrowserView() = default;
    virtual void Navigate(const std::string& url) = 0;
    // HTML made by the program, with the address relative links resolve against.
    virtual void ShowHtml(const std::wstring& html, const std::string& baseUrl) = 0;
    virtual void Back() = 0;
    virtual void Forward() = 0;
    virtual void Stop() = 0;
    virtual void Refresh() = 0;
};

// "file://" and the absolute path (a path that starts with its own "/").
std::string FileUrl(const std::string& path);

// The href of the file's xml-stylesheet instruction (empty when none).
std::string StyleSheetOf(const std::string& xmlFile);
// The file transformed to HTML by the style sheet it names, through the XML
// report transformer. False when it names none or the transform fails.
bool TransformXmlFile(const std::string& xmlFile, std::wstring& html);

// The file in the view as the HTML its style sheet makes of it; a file that
// cannot be transformed is handed to the view as it is.
void ShowXmlFile(IBrowserView& view, const std::string& path);

// Tabs 0 and 5: the XML file shown as the HTML its style sheet makes of it;
// a file that cannot be transformed is handed to the view as it is.
class CXMLView
{
public:
    CXMLView(KVTLDoc& document, IBrowserView& view) : m_document(document), m_view(view) {}
    virtual ~CXMLView() = default;
    void Navigate(const std::string& path);
    bool RefreshDue() const { return m_refreshDue; }
    IBrowserView& view() { return m_view; }

    void OnInitialUpdate() { Show(); }
    void OnActivate();
    // A document update; `inFront` when the view's tab is the one shown.
    void OnUpdate(int hint, bool inFront);

protected:
    virtual void Show() = 0;
    virtual bool Ignores(int /*hint*/) const { return false; }
    KVTLDoc& m_document;

private:
    IBrowserView& m_view;
    bool m_refreshDue = false;
};

class CScanPropertiesView final : public CXMLView
{
public:
    using CXMLView::CXMLView;

protected:
    void Show() override;
};

class CSitepropertiesView final : public CXMLView
{
public:
    using CXMLView::CXMLView;

protected:
    void Show() override;
    bool Ignores(int hint) const override { return hint == 5; }
};

// Tab 1.
class CWebView
{
public:
    CWebView(KVTLDoc& document, IBrowserView& view, ILauncher* launcher) :
        m_document(document), m_view(view), m_launcher(launcher)
    {
    }
    void OnUpdate(int hint, bool inFront);
    void OnActivate(bool inFront);
    // Home: the site root becomes the selection, the views follow.
    void OnHome();
    // A report in the view; `keep` leaves it in place at the next document update.
    void ShowReport(const std::string& url, bool keep);
    void NavigateTo(const std::string& url);
    bool RefreshDue() const { return m_refreshDue; }
    bool ReportShown() const { return m_reportShown; }
    const std::string& Address() const { return m_address; }
    // All views are updated with a hint (the frame's).
    std::function<void(int)> updateAllViews;
    // The Search button is hidden at the first activation.
    bool searchHidden = false;

private:
    KVTLDoc& m_document;
    IBrowserView& m_view;
    ILauncher* m_launcher;
    bool m_refreshDue = false;
    bool m_reportShown = false;
    std::string m_address;
};

}  // namespace kirva::desktop
