#include "reporter/EventLog.h"

#include "platform/core/TextConv.h"

#include <syslog.h>

#include <string>

namespace {

// The texts of the events; %1 to %3 stand for the insertion strings.
const wchar_t* MessageText(int eventId)
{
    switch (eventId) {
    case 256: return L"%1: %2 slow downloading pages";
    case 257: return L"%1: %2 pages with broken links, %3 links not found";
    case 258: return L"%1: %2 pages with broken anchors, %3 broken anchors";
    case 259: return L"%1: %2 permanently moved pages";
    case 260: return L"%1: %2 pages with failed Sentrel rules";
    case 261: return L"%1: %2 orphan files";
    default: return L"%1 %2 %3";
    }
}

std::wstring Expand(const wchar_t* text, const std::vector<CStdStr>& strings)
{
    std::wstring out;
    for (std::size_t i = 0; text[i]; ++i) {
        if (text[i] == L'%' && text[i + 1] >= L'1' && text[i + 1] <= L'3') {
            const std::size_t n = static_cast<std::size_t>(text[i + 1] - L'1');
            if (n < strings.size())
                out += strings[n];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

class SyslogEventLog final : public IEventLogSink
{
public:
    bool RegisterSource(const CStdStr& source) override
    {
        // openlog keeps the pointer: the identity lives with the sink.
        m_ident = kirva::WideToUtf8(source);
        ::openlog(m_ident.c_str(), LOG_PID, LOG_USER);
        return true;
    }
    bool ReportEvent(EventLogType type, int, int eventId, const std::vector<CStdStr>& strings) override
    {
        const int priority = type == EventLogType::Error ? LOG_ERR
                             : type == EventLogType::Warning ? LOG_WARNING
                                                             : LOG_INFO;
        const std::string text = kirva::WideToUtf8(Expand(MessageText(eventId), strings));
        ::syslog(priority, "[%d] %s", eventId, text.c_str());
        return true;
    }
    void DeregisterSource() override { ::closelog(); }

private:
    std::string m_ident;
};

}  // namespace

std::shared_ptr<IEventLogSink> MakeSyslogEventLog() { return std::make_shared<SyslogEventLog>(); }
