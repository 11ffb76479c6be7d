// The recorder's capture in its browser: the page script goes into every
// document and frame of each page the session hands over, and the reports of
// its binding become click, mouse-over and image-test notices for the
// recording session's window objects, with each document's forms kept for
// the Form steps. Runs on the thread that owns the browser: the session
// hands each message of its queue to Dispatch before the browser's own.
#pragma once

#include "dralcet/browser/DevToolsClient.h"
#include "dralcet/recorder/capture/CaptureRules.h"

#include "platform/kernel/ThreadMessageQueue.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dralcet::recorder {

class CaptureOwner
{
public:
    virtual ~CaptureOwner() = default;
    // A click (capture::kNotifyClick), mouse-over (capture::kNotifyMouseOver) or image test
    // (capture::kNotifyImageTest) in a document; the owner takes the record.
    virtual void Notify(CDomEvents& document, int code, std::unique_ptr<CEventRecord> record) = 0;
    // The image test's question ("KirvaRecorder:   do you want this URL?").
    virtual bool AskYesNo(const std::wstring& text, const std::wstring& caption) = 0;
};

class CRecorderCapture
{
public:
    // The recording's option bits and session variables (the package's).
    CRecorderCapture(browser::DevToolsClient& client, CaptureOwner& owner, unsigned options,
                     std::wstring sessionVariables);

    // Puts the page script into the page of an attached session: into every
    // document it loads from now on and into the ones open now.
    bool AttachPage(const std::string& session, std::string* error = nullptr);
    // Adds the page script for the page's next documents again, so that it
    // runs after the scripts added before (the message trapper's blocker,
    // which is added anew at each change of its mode, must come first).
    bool RenewPageScript(const std::string& session);
    // True when the message was a report of the page script (it is used up);
    // the browser's other events are only looked at, for the documents' frames.
    bool Dispatch(const kirva::kernel::ThreadMessage& message);

    // The current document of a frame, null before its first report.
    CDomEvents* Document(const std::string& session, const std::string& frame);
    std::vector<CDomEvents*> Documents(const std::string& session);

    // The tool bar's Image button arms the test; the next navigation that
    // starts while an image is pending ends it (the session cancels that
    // navigation).
    void ArmImageTest();
    bool ImageTestArmed() const { return m_image.armed; }
    int PendingImage() const { return m_image.pending; }
    void EndImageTest();

    // When a navigation starts: the forms of the page's documents are compared.
    void GeneratePendingScriptOutput(const std::string& session);

private:
    struct Page
    {
        std::map<int, std::string> frames;  // context -> frame
        std::map<int, std::unique_ptr<CDomEvents>> documents;
        std::string script;  // the identifier of the page script for new documents
    };
    void SyncImageSwitch();

    browser::DevToolsClient& m_client;
    CaptureOwner& m_owner;
    unsigned m_options;
    std::wstring m_sessionVariables;
    ImageTestState m_image;
    bool m_switch = false;
    std::map<std::string, Page> m_pages;  // by session
};

}  // namespace dralcet::recorder
