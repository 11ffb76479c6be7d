// The document sink of a recorder window object: the page's clicks (and,
// when asked for, mouse-overs) reach it from the capture script that the
// session puts into every document, and become the object's notifications.
#pragma once

#include "dralcet/browser/BrowserWindow.h"

#include <string>

namespace dralcet::recorder {

class CSIEobject;

// The binding the capture script calls, and the script.
inline constexpr const char* kCaptureBinding = "kirvaRecorderEvent";
const std::string& CaptureScript();

class CPageEvents
{
public:
    CPageEvents(CSIEobject* owner, browser::WindowPtr window, std::string documentId);
    ~CPageEvents();
    CPageEvents(const CPageEvents&) = delete;
    CPageEvents& operator=(const CPageEvents&) = delete;

    bool connected() const { return m_connected; }
    // Told before it goes whether the browser sink was disconnected.
    void SetBrowserDisconnected(bool disconnected) { m_browserDisconnected = disconnected; }

    // An event the capture script reported for a window's document (JSON:
    // kind "click" or "mouseover", tag, position, id, src); false when no
    // sink listens to that window.
    static bool Deliver(const browser::WindowPtr& window, const std::string& payload);

private:
    void OnEvent(const std::string& payload);

    CSIEobject* m_pOwner;
    browser::WindowPtr m_window;
    std::string m_documentId;
    bool m_connected = false;
    bool m_browserDisconnected = false;
};

}  // namespace dralcet::recorder
