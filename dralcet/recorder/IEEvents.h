// The browser event sink of one recorder window object: the browser's
// window events become the object's numbered notifications.
#pragma once

#include "dralcet/browser/BrowserWindow.h"

#include <optional>
#include <string>

namespace dralcet::recorder {

class CSIEobject;

class CIEEvents : public browser::WindowEvents
{
public:
    CIEEvents(CSIEobject* owner, browser::WindowPtr browser);
    ~CIEEvents() override;

    // Connects (tearDown false) or disconnects the sink.
    bool ManageConnection(bool tearDown);
    bool connected() const { return m_dwCookie != 0; }

    // A navigation with the request's post data when it is known; `cancel`
    // is set when the navigation must not happen.
    void OnBeforeNavigate2(const std::wstring& url, const std::optional<std::string>& postData, bool& cancel);
    // In a Corvisk recording the navigations are heard with their post data
    // from the network instead of here.
    void SetNavigationsFromNetwork(bool fromNetwork) { m_navigationsFromNetwork = fromNetwork; }

    void BeforeNavigate(const std::string& url) override;
    void NavigateComplete(const std::string& url) override;
    bool NewWindow(const browser::WindowPtr& window) override;
    void DocumentComplete(const browser::WindowPtr& source, const std::string& url) override;
    void Visible(bool) override {}
    void Quit() override;

private:
    CSIEobject* m_pOwner;
    browser::WindowPtr m_pBrowser;
    DWORD m_dwCookie = 0;
    bool m_navigationsFromNetwork = false;
};

}  // namespace dralcet::recorder
