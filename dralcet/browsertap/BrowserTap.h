// The capture object: it listens to the Network events of every page and
// frame of the player's browser and sends each record as one UTF-16LE
// datagram (no terminator) to the player's mailslot of its channel, then sets
// the channel's event. The sends run on the thread that owns the browser,
// which is also the thread that reads the mailslots: a send never blocks, and
// what a full mailslot refuses waits in order until Flush.
#pragma once

#include "dralcet/browsertap/CaptureRecords.h"
#include "platform/kernel/Event.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace dralcet::browser {
class CdpBrowser;
}

namespace browsertap {

struct ChannelNames
{
    std::wstring mailslot[2];
    kirva::kernel::Event* event[2] = {nullptr, nullptr};
};

class CaptureChannel
{
public:
    explicit CaptureChannel(ChannelNames names) : m_names(std::move(names)) {}
    // Queues the record behind any that wait and sends what the mailslots take.
    void Send(CaptureRecord record);
    void Flush();
    std::size_t Waiting() const;

private:
    // 1 sent, 0 the mailslot is full, -1 no reader.
    int TrySend(const CaptureRecord& record);
    ChannelNames m_names;
    mutable std::mutex m_lock;
    std::deque<CaptureRecord> m_waiting;
};

class BrowserTap
{
public:
    explicit BrowserTap(ChannelNames names) : m_channel(std::move(names)) {}
    // Listens to the browser's pages from now on.
    void Attach(dralcet::browser::CdpBrowser& browser);
    void OnEvent(const std::string& session, const std::string& method, const Json& params);
    void Flush() { m_channel.Flush(); }
    std::size_t Waiting() const { return m_channel.Waiting(); }
    std::int32_t OpenRequests() const { return m_records.OpenRequests(); }

private:
    CaptureRecords m_records;
    CaptureChannel m_channel;
};

}  // namespace browsertap
