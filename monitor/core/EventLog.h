// The event log "vtlog.txt" beside the Events folder: one line per run of an
// event or step of a dial-up connection, "%.8lx,%s\n" with the record id and
// the text "time,status,action,name". A deleted line begins with "*" in
// place of its first digit; nothing is ever cut out of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kirva::monitor {

// The id of dial-up connection lines.
inline constexpr std::uint32_t kDialupLogId = 0xfffff;
// What ReadEventLogRecord gives for a line whose first eight characters are
// not a number (a deleted line read without skipping): no event has it.
inline constexpr std::int64_t kUnusableLogId = 0x100000000LL;

// The Events folder, then "../vtlog.txt"; follows a change of the Events folder.
std::string EventLogPath();
// Modes 0 "r", 1 "a", 2 "w", 3 "r+"; null when the file cannot be opened.
std::FILE* OpenEventLog(int mode);
// One line, written whole while the process-wide log lock is held; nothing
// when the file cannot be opened.
void AppendEventLog(std::uint32_t id, const std::string& text);
// The next record's id and text (-1 at the end, or at a line shorter than 9
// characters); `position`, when given, gets the offset of the line's start.
std::int64_t ReadEventLogRecord(std::FILE* file, std::string& text, bool skipDeleted, long* position = nullptr);
// Marks every line of that id that is not deleted yet.
void MarkEventLogDeleted(std::uint32_t id);
void DeleteEventLog();

}  // namespace kirva::monitor
