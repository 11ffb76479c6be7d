// The texts of the master controller's events and exit statuses.
#pragma once

namespace master_texts {

inline constexpr const wchar_t* kTextStartingScan = L"Starting scan";
inline constexpr const wchar_t* kTextStopping = L"Scan is stopping.";
inline constexpr const wchar_t* kTextPausing = L"Scan is pausing.";
inline constexpr const wchar_t* kTextPaused = L"Scan is paused.";
inline constexpr const wchar_t* kTextInitializingWorkflow = L"Initializing  workflow";
inline constexpr const wchar_t* kTextProcessingRobots = L"Processing robots.txt file";
inline constexpr const wchar_t* kTextCompleted = L"Scan completed normally.";
inline constexpr const wchar_t* kTextLimitReached = L"Maximum number of resources reached.";
inline constexpr const wchar_t* kTextStopped = L"Scan has been stopped.";
inline constexpr const wchar_t* kTextSeriousProblem = L"Serious problem encountered. Scan terminated before completion.";
inline constexpr const wchar_t* kTextOutOfMemory = L"Out Of Memory error detected.";
inline constexpr const wchar_t* kTextNoUnknownLinks = L"Resuming from a crash file with no unknown links. Aborting!";
inline constexpr const wchar_t* kTextScriptTaskNotStarted = L"Scan failed as KirvaScriptTask could not be started";
inline constexpr const wchar_t* kTextDefaultRobotsAgent = L"Kirva Scanning Engine";

// String-table ids.
inline constexpr unsigned kNetworkInitFailed = 101;
inline constexpr unsigned kUnableToConnect = 102;
inline constexpr unsigned kUnableToConnectUndetermined = 103;
inline constexpr unsigned kInvalidStartUri = 104;
inline constexpr unsigned kStopTimedOut = 106;
inline constexpr unsigned kPauseFailed = 107;
inline constexpr unsigned kStoppedProcessing = 110;
inline constexpr unsigned kWorkerFailedToRun = 111;
inline constexpr unsigned kNoDiskSpace = 160;
inline constexpr unsigned kNoMemory = 161;
inline constexpr unsigned kEnvironmentInvalid = 162;
inline constexpr unsigned kNoDataFile = 249;

}  // namespace master_texts
