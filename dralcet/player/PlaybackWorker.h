// The worker thread of a run: it owns the run's channels and threads and
// serves one wait over the capture channels' events and its message queue.
#pragma once

#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/PlayBackMain.h"

#include <future>

namespace dralcet {

// The names of the run's channels.
inline constexpr const wchar_t* kPilferMailslot = L"\\\\.\\mailslot\\KIRVAPlaybackPilferPipe";
inline constexpr const wchar_t* kReqRespMailslot = L"\\\\.\\mailslot\\KIRVAPlaybackReqRespPipe";

// The capture records a run has read from its two mailslots, in arrival order.
struct CaptureBuffers
{
    std::string pilfer;
    std::string reqResp;
};
// The buffers of the running worker (tests read them through the port).
using CaptureObserver = std::function<void(const CaptureBuffers&)>;
void SetCaptureObserver(CaptureObserver observer);

// Every message the worker (watcher false) and the browser watcher (true)
// take, before they act on it (tests watch the run through it).
using MessageObserver = std::function<void(bool watcher, const kirva::kernel::ThreadMessage& message)>;
void SetMessageObserver(MessageObserver observer);

// The events the capture side sets after writing a record.
kirva::kernel::Event& PilferEvent();
kirva::kernel::Event& ReqRespEvent();

// How the worker starts a run's browser; null puts Chromium back.
void SetBrowserStarter(playback::CMasterTargetIdTable::BrowserStarter starter);

// The thread's body; `id` gets the worker's thread id once its queue exists.
DWORD RunMainWorkerThread(std::shared_ptr<PlaybackThreadInfo> info, std::promise<DWORD>* id);

// Ends the process (exit code 1 after a stop that timed out, 3 on Terminate).
void EndProcess(int code);

}  // namespace dralcet
