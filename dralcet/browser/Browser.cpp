#include "dralcet/browser/Browser.h"

#include <thread>

namespace dralcet::browser {

std::unique_ptr<Browser> Browser::Start(const LaunchOptions& options, std::string& error,
                                        std::chrono::milliseconds timeout)
{
    using namespace std::chrono;
    std::unique_ptr<Browser> browser(new Browser);
    browser->m_process = ChromiumProcess::Launch(options, error);
    if (!browser->m_process)
        return nullptr;
    browser->m_client =
        std::make_unique<DevToolsClient>(browser->m_process->TakeChannel(), kirva::kernel::CurrentThreadId());
    auto& client = *browser->m_client;
    // The first answer waits for the start-up; a browser that dies closes the
    // pipe and the call fails at once.
    if (!client.Call("Target.setDiscoverTargets", {{"discover", true}}, {}, timeout, &error))
        return nullptr;
    if (!client.Call("Target.setAutoAttach",
                     {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}}, {}, timeout,
                     &error))
        return nullptr;
    const auto until = steady_clock::now() + timeout;
    while (browser->m_firstTarget.empty()) {
        auto targets = client.Call("Target.getTargets", Json::object(), {}, timeout, &error);
        if (!targets)
            return nullptr;
        for (const auto& info : (*targets)["targetInfos"])
            if (info.value("type", "") == "page") {
                browser->m_firstTarget = info.value("targetId", "");
                break;
            }
        if (browser->m_firstTarget.empty()) {
            if (steady_clock::now() >= until) {
                error = "the browser opened no page";
                return nullptr;
            }
            std::this_thread::sleep_for(milliseconds(50));
        }
    }
    auto session = browser->Attach(browser->m_firstTarget, &error);
    if (!session)
        return nullptr;
    browser->m_firstSession = *session;
    return browser;
}

std::optional<std::string> Browser::Attach(const std::string& targetId, std::string* error)
{
    auto attached = m_client->Call("Target.attachToTarget", {{"targetId", targetId}, {"flatten", true}}, {},
                                   DevToolsClient::kDefaultTimeout, error);
    if (!attached)
        return std::nullopt;
    const std::string session = attached->value("sessionId", "");
    if (session.empty() || !EnableSession(session, error))
        return std::nullopt;
    return session;
}

bool Browser::EnableSession(const std::string& sessionId, std::string* error)
{
    for (const char* domain : {"Page.enable", "Runtime.enable"})
        if (!m_client->Call(domain, Json::object(), sessionId, DevToolsClient::kDefaultTimeout, error))
            return false;
    // Frames of other processes, when there are any, come as targets of their own.
    m_client->Call("Target.setAutoAttach",
                   {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}}, sessionId,
                   DevToolsClient::kDefaultTimeout, error);
    return true;
}

bool Browser::QueueEnableSession(const std::string& sessionId)
{
    bool sent = true;
    for (const char* domain : {"Page.enable", "Runtime.enable"})
        sent = m_client->Send(domain, Json::object(), sessionId) && sent;
    return m_client->Send("Target.setAutoAttach",
                          {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}}, sessionId) &&
           sent;
}

void Browser::Shut()
{
    if (m_client && !m_client->Closed())
        m_client->Call("Browser.close", Json::object(), {}, std::chrono::milliseconds(2000));
    if (m_client)
        m_client->Close();
    if (m_process)
        m_process->Terminate();
}

Browser::~Browser() { Shut(); }

}  // namespace dralcet::browser
