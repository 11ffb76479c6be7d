#include "desktop/BrowserViews.h"

#include "platform/com/Com.h"
#include "platform/core/TextConv.h"
#include "desktop/Ports.h"
#include "desktop/ProgramSettings.h"
#include "desktop/VantrelDoc.h"
#include "xmltransform/XMLEmitterInterfaces.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {

namespace {

bool ShowsSite(int status)
{
    return status == kScanComplete || status == kScanEnded || status == kSiteMapLoaded ||
           status == kComparisonComplete;
}

}  // namespace

std::string FileUrl(const std::string& path)
{
    std::error_code ec;
    return "file://" + std::filesystem::absolute(path, ec).string();
}

std::string StyleSheetOf(const std::string& xmlFile)
{
    std::ifstream in(xmlFile, std::ios::binary);
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto pi = head.find("<?xml-stylesheet");
    const auto end = pi == std::string::npos ? pi : head.find("?>", pi);
    if (end == std::string::npos)
        return {};
    const std::string instruction = head.substr(pi, end - pi);
    const auto at = instruction.find("href=");
    if (at == std::string::npos || at + 5 >= instruction.size())
        return {};
    const char quote = instruction[at + 5];
    const auto close = instruction.find(quote, at + 6);
    return close == std::string::npos ? std::string() : instruction.substr(at + 6, close - at - 6);
}

bool TransformXmlFile(const std::string& xmlFile, std::wstring& html)
{
    // A browser will not load a style sheet that a local file names: the
    // program applies it itself.
    std::string sheet = StyleSheetOf(xmlFile);
    if (sheet.rfind("file://", 0) == 0)
        sheet.erase(0, 7);
    if (sheet.empty())
        return false;
    kirva::com::ComPtr<IXMLEmitter> emitter;
    if (FAILED(kirva::com::CreateInstance(xmlemitter_identity::kClassId, CLSCTX_ALL, emitter)))
        return false;
    VARIANT output;
    if (FAILED(emitter->LoadXMLFile(VARIANT(AnsiToWide(xmlFile)))) ||
        FAILED(emitter->LoadXSLFile(VARIANT(AnsiToWide(sheet)))) || FAILED(emitter->TransformToBuffer(&output)))
        return false;
    const BSTR* text = output.get<BSTR>();
    if (!text)
        return false;
    html = *text;
    return true;
}

void ShowXmlFile(IBrowserView& view, const std::string& path)
{
    std::wstring html;
    if (TransformXmlFile(path, html))
        view.ShowHtml(html, FileUrl(path));
    else
        view.Navigate(FileUrl(path));
}

void CXMLView::Navigate(const std::string& path)
{
    ShowXmlFile(m_view, path);
}

void CXMLView::OnActivate()
{
    if (!std::exchange(m_refreshDue, false))
        return;
    Show();
}

void CXMLView::OnUpdate(int hint, bool inFront)
{
    if (hint == 0 || Ignores(hint))
        return;
    if (inFront)
        Show();
    else
        m_refreshDue = true;
}

void CScanPropertiesView::Show()
{
    m_document.ShowScanProperties(view());
}

void CSitepropertiesView::Show()
{
    m_document.ShowSiteProperties(view());
}

void CWebView::NavigateTo(const std::string& url)
{
    m_address = url;
    m_view.Navigate(url);
}

void CWebView::OnUpdate(int hint, bool inFront)
{
    if (hint == 1 || m_reportShown) {
        m_reportShown = false;
        return;
    }
    if (!inFront) {
        m_refreshDue = true;
        return;
    }
    const std::string url = m_document.SelectedUrl();
    if (url.empty())
        return;
    if (GetProfileInt("Settings", "UseIntegratedBrowser") != 0)
        NavigateTo(url);
    else if (m_launcher)
        m_launcher->Open(url, "open", "");
}

void CWebView::OnActivate(bool inFront)
{
    if (m_refreshDue && ShowsSite(m_document.ScanStatus()) && inFront) {
        if (const std::string url = m_document.SelectedUrl(); !url.empty())
            NavigateTo(url);
        m_refreshDue = false;
    }
    searchHidden = true;
}

void CWebView::OnHome()
{
    const std::string root = m_document.SiteRootText();
    m_document.SetSelectedNode(root);
    if (updateAllViews)
        updateAllViews(1);
    NavigateTo(root);
}

void CWebView::ShowReport(const std::string& url, bool keep)
{
    NavigateTo(url);
    m_reportShown = keep;
}

}  // namespace kirva::desktop
