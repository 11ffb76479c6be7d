#include "monitor/core/EventLog.h"

#include "monitor/core/EventFiles.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace kirva::monitor {

namespace {

// Appends from task threads and the user-interface thread, and the marking.
std::mutex& LogLock()
{
    static std::mutex lock;
    return lock;
}

constexpr std::size_t kLineBuffer = 2048;

}  // namespace

std::string EventLogPath() { return EventsFolder() + "../vtlog.txt"; }

std::FILE* OpenEventLog(int mode)
{
    static const char* const modes[] = {"r", "a", "w", "r+"};
    if (mode < 0 || mode > 3)
        return nullptr;
    return std::fopen(EventLogPath().c_str(), modes[mode]);
}

void AppendEventLog(std::uint32_t id, const std::string& text)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%.8lx,", static_cast<unsigned long>(id));
    std::string line = prefix;
    line.reserve(line.size() + text.size() + 1);
    // A line break inside the text would start a record of its own.
    for (const char c : text)
        line += c == '\n' || c == '\r' ? ' ' : c;
    line += '\n';
    std::lock_guard lock(LogLock());
    // One write of the whole line on a descriptor opened for appending, so
    // lines of other processes do not mix with it either.
    const int fd = ::open(EventLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

std::int64_t ReadEventLogRecord(std::FILE* file, std::string& text, bool skipDeleted, long* position)
{
    char buffer[kLineBuffer];
    for (;;) {
        if (!file || std::feof(file))
            return -1;
        if (position)
            *position = std::ftell(file);
        if (!std::fgets(buffer, sizeof buffer, file))
            return -1;
        const std::size_t length = std::strlen(buffer);
        // The rest of an over-long line is not a record of its own.
        if (length == kLineBuffer - 1 && buffer[length - 1] != '\n')
            for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) {
            }
        if (length < 9)
            return -1;
        if (buffer[0] == '*' && skipDeleted)
            continue;
        char digits[9];
        std::memcpy(digits, buffer, 8);
        digits[8] = '\0';
        char* end = nullptr;
        const unsigned long value = std::strtoul(digits, &end, 16);
        const bool number = end == digits + 8 && std::strchr("+- ", digits[0]) == nullptr;
        std::size_t textLength = length - 9;
        if (textLength > 0 && buffer[length - 1] == '\n')
            --textLength;
        text.assign(buffer + 9, textLength);
        return number ? static_cast<std::int64_t>(value) : kUnusableLogId;
    }
}

void MarkEventLogDeleted(std::uint32_t id)
{
    std::lock_guard lock(LogLock());
    std::FILE* file = OpenEventLog(3);
    if (!file)
        return;
    std::string text;
    long start = 0;
    for (std::int64_t record; (record = ReadEventLogRecord(file, text, true, &start)) != -1;) {
        if (record != static_cast<std::int64_t>(id))
            continue;
        const long here = std::ftell(file);
        std::fseek(file, start, SEEK_SET);
        std::fputc('*', file);
        std::fseek(file, here, SEEK_SET);
    }
    std::fclose(file);
}

void DeleteEventLog()
{
    std::lock_guard lock(LogLock());
    std::remove(EventLogPath().c_str());
}

}  // namespace kirva::monitor
