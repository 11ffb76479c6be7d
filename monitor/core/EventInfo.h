// The monitor's events: one scheduled job each (a server check, a site
// analysis, a comparison of two sites, a log analysis, a program launch),
// the process-wide list of them, and the record of 43 comma-separated fields
// that stores an event in the registry.
#pragma once

#include "monitor/core/MonitorUtil.h"
#include "monitor/shared/FtpInfo.h"

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

class CStartupParms2;

namespace kirva::monitor {

class CEventInfoList;

// One site of an event and the scan settings of that site.
class CEventSite
{
public:
    std::string site;       // a web address, a local folder or a site-map path
    std::int32_t scanFlag = 0;  // in memory only
    std::string settings;   // the settings block; its size is the stored size

    // The block: one counted 8-bit text, the site's settings document.
    void StoreSettingsText(const std::string& documentText);
    // False (the text unchanged) when the block is empty or damaged.
    bool LoadSettingsText(std::string& documentText) const;
    void StoreSettings(CStartupParms2& parms);
    void LoadSettings(CStartupParms2& parms) const;
};

class CEventInfo
{
public:
    enum Type { typeNotSet, typeCheckServer, typeAnalyzeSite, typeCompareSites, typeAnalyzeLogs, typeLaunch,
                typeCrashRecovery };

    // A new event: the mail defaults of the settings and a fresh id.
    CEventInfo();
    CEventInfo(const CEventInfo& other) { CopyFrom(other); }
    CEventInfo& operator=(const CEventInfo& other)
    {
        CopyFrom(other);
        return *this;
    }
    // Every field but the lock and the row-refreshed flag.
    void CopyFrom(const CEventInfo& other);

    void ToRecord(std::string& record) const;
    void FromRecord(const std::string& record);
    // True after FromRecord read a password in the older form: the next
    // ToRecord stores it sealed.
    bool LoadedLegacyPassword() const { return m_legacyPassword; }

    std::string GetTypeName() const;
    void GetTarget(std::string& out) const;
    void GetLaunchPath(std::string& out) const;

    // Schedules (Schedule.cpp). The next run (0: none), also stored in nextRun.
    std::int64_t ComputeNextRun();
    // Whether this event may be set to run after the event with that id.
    bool CanFollow(std::uint32_t followedId);
    bool CanFollow(std::uint32_t followedId, CEventInfoList& list);
    void GetScheduleText(std::string& out) const;
    void GetScheduleText(std::string& out, const CEventInfoList& list) const;

    // Per-event files and run results (EventFiles.cpp).
    void GetSiteMapPath(std::string& out) const;
    void GetStatusFilePath(std::string& out) const;
    // True when the page is the event's own file in the Events folder.
    bool GetReportPage(std::string& out) const;
    bool GetResultDetails(std::string& out) const;
    void RecordOutcome(unsigned outcome);
    void GetStatusText(std::string& out) const;
    void GetResultMessage(std::string& out) const;
    void WriteLogLine(int stringId) const;
    void DeleteEventFiles() const;
    void DeleteTempFiles() const;

    std::int32_t type = typeNotSet;
    std::int32_t scheduleKind = 0;  // negative: the same kind, disabled
    std::int64_t scheduleTime = 0;  // seconds since 1970 (kind 4: the followed id)
    std::int32_t intervalCount = 0;
    std::int32_t intervalUnit = 0;
    std::array<std::int32_t, 7> weekDays{};  // Monday first
    std::uint32_t id = 0;
    std::int64_t nextRun = 0;
    mutable std::mutex lock;
    std::int32_t lastResult = 7;
    std::int32_t previousResult = 1;
    std::int32_t successes = 0;
    std::int32_t warnings = 0;
    std::int32_t failures = 0;
    std::int32_t alert = 0;
    std::int64_t lastStart = 0;
    std::int64_t lastEnd = 0;
    std::int32_t rowRefreshed = 0;
    std::int32_t mailRule = 0;
    std::string recipient;
    std::int32_t useSmtp = 0;
    std::string smtpServer;
    std::string sender;
    std::int32_t stopIfLonger = 0;
    std::int32_t timeLimit = 3600;
    std::uint32_t resultSum = 0;
    std::uint32_t previousResultSum = 0;
    std::string reportFolder;
    std::string reportFolderCopy;
    std::string reportsUrl;
    std::int32_t htmlReports = 0;
    std::string name;
    CFtpInfo logServer;
    std::string missingLogs;
    CEventSite site;
    CEventSite comparisonSite;
    CLaunchCommand launchCommand;
    std::uint8_t unsubscribed = 0;
    std::uint8_t inNewLinkHandler = 0;
    std::uint8_t inExpansionHandler = 0;
    std::uint8_t busy4 = 0;

private:
    bool m_legacyPassword = false;
};

class CEventInfoList : public std::list<CEventInfo>
{
public:
    CEventInfo& AddTail(const CEventInfo& event);
    int IndexOfId(std::uint32_t id) const;
    int FindById(std::uint32_t id, CEventInfo*& found);
    void RemoveAll() { clear(); }
    // The number of events with a next run.
    int CountScheduled();
    // The earliest next run of the list (the earlier event wins a tie) and
    // its event's id; 0 and `id` unchanged when no event has one.
    std::int64_t NextEvent(std::uint32_t& id);
};

// The process-wide event list.
CEventInfoList& EventList();

// A text field of the record: ',', '%', CR and LF as %2C, %25, %0D, %0A.
std::string EncodeRecordText(const std::string& text);
std::string DecodeRecordText(const std::string& field);
// Field 39: the stored password's byte count doubled in four digits, then
// each byte in three.
std::string EncodePasswordField(const std::string& plain);
std::string DecodePasswordField(const std::string& field, bool* legacy = nullptr);
// The digits of field 39 for stored bytes (at most 4999 of them).
std::string PasswordFieldDigits(const std::string& bytes);
// The key text of the older form of field 39.
const std::string& LegacyRecordKey();

}  // namespace kirva::monitor
