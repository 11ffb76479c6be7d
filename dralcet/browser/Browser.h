// A started Chromium and its DevTools connection, owned by one thread (the
// thread that started it receives its events). The browser's first page is
// attached at start; later pages and out-of-process frames are attached as
// they appear (flat sessions on the one pipe).
#pragma once

#include "dralcet/browser/ChromiumProcess.h"
#include "dralcet/browser/DevToolsClient.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace dralcet::browser {

class Browser
{
public:
    // The calling thread must have a message queue. Null with `error` set when
    // the browser is missing, does not start or does not answer in `timeout`.
    static std::unique_ptr<Browser> Start(const LaunchOptions& options, std::string& error,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    DevToolsClient& client() { return *m_client; }
    ChromiumProcess& process() { return *m_process; }
    const std::string& firstTarget() const { return m_firstTarget; }
    const std::string& firstSession() const { return m_firstSession; }

    // Attaches to a target and enables the page events the player follows;
    // the session id, or nothing.
    std::optional<std::string> Attach(const std::string& targetId, std::string* error = nullptr);
    // Turns on the events of an attached session (page, frames, new windows).
    bool EnableSession(const std::string& sessionId, std::string* error = nullptr);
    // The same without waiting for the answers (a page still waiting to run
    // gives them only once it runs); false when the pipe is closed.
    bool QueueEnableSession(const std::string& sessionId);
    // Quits the browser and removes its profile.
    void Shut();

private:
    Browser() = default;
    std::unique_ptr<ChromiumProcess> m_process;
    std::unique_ptr<DevToolsClient> m_client;
    std::string m_firstTarget;
    std::string m_firstSession;
};

}  // namespace dralcet::browser
