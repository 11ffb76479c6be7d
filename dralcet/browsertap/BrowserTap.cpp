#include "dralcet/browsertap/BrowserTap.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/CdpBrowser.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/DatagramMailslot.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace browsertap {

int CaptureChannel::TrySend(const CaptureRecord& record)
{
    const int channel = record.channel == kCountChannel ? kCountChannel : kTransactionChannel;
    const std::string path = kirva::kernel::DatagramMailslot::PathOf(m_names.mailslot[channel]);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (path.empty() || path.size() >= sizeof address.sun_path || fd < 0) {
        if (fd >= 0)
            ::close(fd);
        CKirvaRunTime::Warning(1, L"Unable to open mailslot!!!");
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const std::string bytes = kirva::WideToUtf16LE(record.text);
    ssize_t sent;
    do {
        sent = ::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    const int error = errno;
    ::close(fd);
    if (sent < 0 && (error == EAGAIN || error == EWOULDBLOCK))
        return 0;
    if (sent < 0 && (error == ENOENT || error == ECONNREFUSED)) {
        CKirvaRunTime::Warning(1, L"Unable to open mailslot!!!");
        return -1;
    }
    if (sent != static_cast<ssize_t>(bytes.size())) {
        CKirvaRunTime::Error(L"Write to Mailslot failed: 0x%08x", static_cast<unsigned>(error));
        return -1;
    }
    if (kirva::kernel::Event* event = m_names.event[channel])
        event->Set();
    else
        CKirvaRunTime::Warning(1, L"Failed to set mailslot event!");
    return 1;
}

void CaptureChannel::Send(CaptureRecord record)
{
    if (record.text.empty())
        return;
    CKirvaRunTime::Trace(record.channel == kCountChannel ? 1 : 2, L"pipe %d %s", record.channel,
                         RedactSecrets(record.text));
    {
        std::lock_guard guard(m_lock);
        m_waiting.push_back(std::move(record));
    }
    Flush();
}

void CaptureChannel::Flush()
{
    std::lock_guard guard(m_lock);
    while (!m_waiting.empty()) {
        // A full mailslot keeps this and every later record, in order, for
        // the next flush after its reader took what it holds.
        if (TrySend(m_waiting.front()) == 0)
            return;
        m_waiting.pop_front();
    }
}

std::size_t CaptureChannel::Waiting() const
{
    std::lock_guard guard(m_lock);
    return m_waiting.size();
}

void BrowserTap::OnEvent(const std::string& session, const std::string& method, const Json& params)
{
    for (CaptureRecord& record : m_records.OnEvent(session, method, params))
        m_channel.Send(std::move(record));
}

void BrowserTap::Attach(dralcet::browser::CdpBrowser& browser)
{
    browser.SetNetworkListener([this](const std::string& session, const std::string& method, const Json& params) {
        OnEvent(session, method, params);
    });
}

}  // namespace browsertap
