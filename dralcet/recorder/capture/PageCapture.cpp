#include "dralcet/recorder/capture/PageCapture.h"

#include "dralcet/recorder/capture/RecorderScript.h"

#include "common/runtime/KirvaRunTime.h"

namespace dralcet::recorder {

namespace {

constexpr DWORD kEventTrace = 0x80;

}  // namespace

CRecorderCapture::CRecorderCapture(browser::DevToolsClient& client, CaptureOwner& owner, unsigned options,
                                   std::wstring sessionVariables)
    : m_client(client), m_owner(owner), m_options(options), m_sessionVariables(std::move(sessionVariables))
{
}

bool CRecorderCapture::AttachPage(const std::string& session, std::string* error)
{
    m_pages[session];
    // Turning the runtime on again names the documents open now, so their
    // reports can be told apart by frame.
    m_client.Call("Runtime.disable", browser::Json::object(), session);
    if (!m_client.Call("Runtime.enable", browser::Json::object(), session, browser::DevToolsClient::kDefaultTimeout,
                       error) ||
        !m_client.Call("Runtime.addBinding", {{"name", kReportBinding}}, session,
                       browser::DevToolsClient::kDefaultTimeout, error))
        return false;
    const std::string script = RecorderScript(m_options);
    auto added = m_client.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}, {"runImmediately", true}},
                               session, browser::DevToolsClient::kDefaultTimeout, error);
    if (!added)
        return false;
    m_pages[session].script = added->value("identifier", "");
    // The page open now, when the browser ran nothing at once (the script
    // runs once per document whichever way it came).
    m_client.Call("Runtime.evaluate", {{"expression", script}}, session);
    SyncImageSwitch();
    return true;
}

bool CRecorderCapture::RenewPageScript(const std::string& session)
{
    auto page = m_pages.find(session);
    if (page == m_pages.end())
        return false;
    if (!page->second.script.empty())
        m_client.Call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", page->second.script}}, session);
    // The documents open now have the script: it guards against running twice.
    auto added = m_client.Call("Page.addScriptToEvaluateOnNewDocument", {{"source", RecorderScript(m_options)}}, session);
    page->second.script = added ? added->value("identifier", "") : std::string();
    return added.has_value();
}

bool CRecorderCapture::Dispatch(const kirva::kernel::ThreadMessage& message)
{
    auto event = browser::EventOf(message);
    if (!event)
        return false;
    const std::string method = event->value("method", "");
    const std::string session = event->value("sessionId", "");
    auto pageIt = m_pages.find(session);
    if (pageIt == m_pages.end())
        return false;
    Page& page = pageIt->second;
    const browser::Json params = event->value("params", browser::Json::object());
    if (method == "Runtime.executionContextCreated") {
        const auto& context = params.value("context", browser::Json::object());
        const auto aux = context.value("auxData", browser::Json::object());
        if (aux.value("isDefault", false)) {
            const int id = context.value("id", 0);
            page.frames[id] = aux.value("frameId", "");
            if (m_switch)
                m_client.Send("Runtime.evaluate",
                              {{"expression", std::string("window.") + kImageSwitch + " = true"}, {"contextId", id}},
                              session);
        }
        return false;
    }
    if (method == "Runtime.executionContextDestroyed") {
        const int id = params.value("executionContextId", 0);
        page.frames.erase(id);
        page.documents.erase(id);
        return false;
    }
    if (method == "Runtime.executionContextsCleared") {
        page.frames.clear();
        page.documents.clear();
        return false;
    }
    if (method != "Runtime.bindingCalled" || params.value("name", "") != kReportBinding)
        return false;
    // The payload is never traced: it can carry a typed password.
    const int context = params.value("executionContextId", 0);
    const auto frame = page.frames.find(context);
    if (frame == page.frames.end())
        return true;
    auto& document = page.documents[context];
    if (!document)
        document = std::make_unique<CDomEvents>(
            DocumentKey{session, frame->second, context}, m_options, m_sessionVariables, m_image,
            [this](const std::wstring& text, const std::wstring& caption) { return m_owner.AskYesNo(text, caption); });
    const browser::Json report = browser::Json::parse(params.value("payload", ""), nullptr, false);
    if (!report.is_object())
        return true;
    auto notice = document->Report(report);
    SyncImageSwitch();
    if (notice) {
        CKirvaRunTime::Trace(kEventTrace, L"notify %d", notice->code);
        m_owner.Notify(*document, notice->code, std::move(notice->record));
    }
    return true;
}

CDomEvents* CRecorderCapture::Document(const std::string& session, const std::string& frame)
{
    auto page = m_pages.find(session);
    if (page == m_pages.end())
        return nullptr;
    CDomEvents* latest = nullptr;
    for (auto& [context, document] : page->second.documents)
        if (document && document->key().frame == frame)
            latest = document.get();  // contexts grow: the last is the current one
    return latest;
}

std::vector<CDomEvents*> CRecorderCapture::Documents(const std::string& session)
{
    std::vector<CDomEvents*> all;
    auto page = m_pages.find(session);
    if (page != m_pages.end())
        for (auto& [context, document] : page->second.documents)
            if (document)
                all.push_back(document.get());
    return all;
}

void CRecorderCapture::ArmImageTest()
{
    m_image.armed = true;
    m_image.pending = -1;
    SyncImageSwitch();
}

void CRecorderCapture::EndImageTest()
{
    m_image.armed = false;
    m_image.pending = -1;
    SyncImageSwitch();
}

void CRecorderCapture::GeneratePendingScriptOutput(const std::string& session)
{
    for (CDomEvents* document : Documents(session))
        document->GeneratePendingScriptOutput();
}

void CRecorderCapture::SyncImageSwitch()
{
    const bool on = m_image.armed && m_image.pending < 0;
    if (on == m_switch)
        return;
    m_switch = on;
    const std::string expression = std::string("window.") + kImageSwitch + " = " + (on ? "true" : "false");
    for (auto& [session, page] : m_pages)
        for (auto& [context, frame] : page.frames)
            m_client.Send("Runtime.evaluate", {{"expression", expression}, {"contextId", context}}, session);
}

}  // namespace dralcet::recorder
