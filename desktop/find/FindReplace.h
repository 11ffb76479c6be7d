// The search behind Find and Replace: one object per text (the page in the
// source view, a local file, a file on the site's FTP server). It wraps the
// user's expression for the options, searches on a worker thread bounded by
// a time budget, keeps the match ranges and replaces them in its buffer.
// Positions are byte offsets into the buffer.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kirva::desktop {
class IFileSystem;
}

namespace findr {

// The caller's FTP account; the engine reads these three texts only.
struct FtpConnectionInfo
{
    std::string server;
    std::string userName;
    std::string password;  // plain text
};

using MatchRange = std::pair<int, int>;  // [start, end)
using MatchList = std::vector<MatchRange>;

enum SourceKind : int { kTextInMemory = 0, kLocalFile = 1, kFtpFile = 2, kHttpFile = 3 };

enum Status : int {
    kNotSearched = 0,
    kSearching = 1,
    kSucceeded = 2,
    kAbnormal = 3,
    kWorkerDone = 4,
    kWaitFailed = 5,
    kPatternError = 6,
    kFetchFailed = 7,
};

// The editor counts UTF-16 code units, the engine bytes of the UTF-8 text;
// the document converts at its edge. An offset inside a character moves to
// that character's start; one past the end gives the end.
int Utf16ToByteOffset(const std::string& text, int utf16Offset);
int ByteToUtf16Offset(const std::string& text, int byteOffset);

class CFindReplace
{
public:
    static constexpr std::chrono::milliseconds kSearchBudget{15000};
    static constexpr long long kLargestFile = 10000000;  // files of this size or more are not read

    // For kinds 1 to 3 pathOrText is the file path, otherwise the text itself.
    CFindReplace(int kind, const std::string& pathOrText, bool ignoreCase, bool wholeWords, bool outsideTags,
                 bool insideTags);
    virtual ~CFindReplace();
    CFindReplace(const CFindReplace&) = delete;
    CFindReplace& operator=(const CFindReplace&) = delete;

    virtual void setFindString(const std::string& text);
    virtual void setReplaceString(const std::string& text);
    // Runs the search; true only when it completed (status 2).
    virtual bool operate();
    virtual void setConvertLineEnds();
    virtual bool isSucceeded() const { return m_status == kSucceeded; }
    virtual bool isPatternError() const { return m_status == kPatternError; }
    virtual bool isWaitFailed() const { return m_status == kWaitFailed; }
    virtual bool isFetchFailed() const { return m_status == kFetchFailed; }
    virtual const std::string& getFilePath() const { return m_filePath; }
    virtual const std::string& getBuffer() const { return m_buffer; }
    virtual const std::string& getFindString() const { return m_findString; }
    virtual const std::string& getReplaceString() const { return m_replaceString; }
    virtual int getMatchCount() const { return m_matchCount; }
    // Replaces the match at the cursor (its range before the change goes to
    // range), or every match with all. True when something was replaced.
    virtual bool iterateReplace(MatchRange& range, bool all);
    virtual void clearBuffer();
    virtual const MatchList& getMatches() const { return m_matches; }
    virtual void setFtpConnection(const FtpConnectionInfo* connection);

    bool getLocalFileBuffer();
    bool getRemoteFileBuffer();
    bool getKSFtpFileBuffer();
    // Atomic: the file holds either its old or its whole new content.
    bool putbuffertolocalfile();
    bool putKSFtpBufferToRemoteFile();

    // Waits until every worker that was abandoned has ended (the expression
    // library's complexity limit or the cancel flag ends each), so that the
    // process does not tear the library down under one. False on time-out.
    static bool WaitForAbandonedWorkers(std::chrono::milliseconds timeout);

    static void EscapeRegex(std::string& text);
    static void NormalizeLineEnds(std::string& text);

    int status() const { return m_status; }
    // The match the next single replacement acts on (index into getMatches,
    // equal to the count when past the end). The document moves it.
    std::size_t cursor() const { return m_cursor; }
    void setCursor(std::size_t index) { m_cursor = index; }
    int recordedGroup() const { return m_recordedGroup; }

    // For tests and callers with other needs; the defaults are the budget
    // above and the system's file calls.
    void setSearchBudget(std::chrono::milliseconds budget) { m_budget = budget; }
    void setFileSystem(kirva::desktop::IFileSystem& fs) { m_fs = &fs; }

private:
    struct Search;
    static void find(std::shared_ptr<Search> search);
    // Hands the search to the long-lived worker; false while that worker is
    // still busy with one that was abandoned (a thread of its own runs it then).
    static bool dispatch(const std::shared_ptr<Search>& search);
    static void serve();
    void buildPattern();

    std::size_t m_cursor = 0;
    std::string m_findString;
    std::string m_replaceString;
    std::string m_filePath;
    std::string m_buffer;
    int m_kind;
    std::atomic<int> m_status{kNotSearched};
    const FtpConnectionInfo* m_ftp = nullptr;
    int m_matchCount = 0;
    bool m_patternBuilt = false;
    bool m_ignoreCase;
    bool m_wholeWords;
    bool m_outsideTags;
    bool m_insideTags;
    bool m_convertLineEnds = false;
    int m_recordedGroup = 0;
    MatchList m_matches;
    std::mutex m_lock;
    std::chrono::milliseconds m_budget = kSearchBudget;
    kirva::desktop::IFileSystem* m_fs = nullptr;
};

}  // namespace findr
