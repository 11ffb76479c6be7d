#include "desktop/find/FindReplace.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/RegexSyntax.h"
#include "desktop/files/FileSystemPort.h"
#include "ftp/FtpInterfaces.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"

#include <boost/regex.hpp>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <fstream>
#include <system_error>
#include <thread>

namespace findr {

namespace {
constexpr unsigned kWaitTimeout = 0x102;  // the wait result a timed-out wait reports

// Workers that have not ended yet. Never destroyed: a worker may still count
// itself out while the process exits.
struct Workers
{
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};
Workers& RunningWorkers()
{
    static Workers* workers = new Workers;
    return *workers;
}
}  // namespace

namespace {
// Polls for a short while (a few tens of microseconds) before a thread sleeps.
template <class Ready>
bool SpinUntil(Ready ready)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    for (unsigned n = 0;; ++n) {
        if (ready())
            return true;
        if ((n & 63) == 63 && std::chrono::steady_clock::now() >= until)
            return false;
    }
}
}  // namespace

bool CFindReplace::WaitForAbandonedWorkers(std::chrono::milliseconds timeout)
{
    Workers& w = RunningWorkers();
    std::unique_lock wait(w.lock);
    return w.ended.wait_for(wait, timeout, [&] { return w.running == 0; });
}

namespace {
// The length of the UTF-8 sequence a lead byte opens (1 for stray bytes, as
// the text's code page shows them one per character) and its UTF-16 units.
std::size_t SequenceLength(const std::string& text, std::size_t at, int& units)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (at + length > text.size())
        length = 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
            length = 1;
    units = length == 4 ? 2 : 1;
    return length;
}
}  // namespace

int Utf16ToByteOffset(const std::string& text, int utf16Offset)
{
    std::size_t at = 0;
    int units = 0;
    while (at < text.size()) {
        int n = 0;
        const std::size_t length = SequenceLength(text, at, n);
        if (units + n > utf16Offset)
            break;
        units += n;
        at += length;
    }
    return static_cast<int>(at);
}

int ByteToUtf16Offset(const std::string& text, int byteOffset)
{
    std::size_t at = 0;
    int units = 0;
    while (at < text.size()) {
        int n = 0;
        const std::size_t length = SequenceLength(text, at, n);
        if (at + length > static_cast<std::size_t>(byteOffset))
            break;
        units += n;
        at += length;
    }
    return units;
}

// What the worker owns: its own copies of the text and the pattern, so an
// abandoned worker never reaches the object, which may be gone by then.
struct CFindReplace::Search
{
    std::string text;
    std::string pattern;
    boost::regex_constants::syntax_option_type options{};
    int group = 0;
    std::atomic<bool> cancel{false};

    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> finished{false};  // done, seen without the lock
    int status = kAbnormal;
    MatchList matches;
};

CFindReplace::CFindReplace(int kind, const std::string& pathOrText, bool ignoreCase, bool wholeWords,
                           bool outsideTags, bool insideTags)
    : m_kind(kind), m_ignoreCase(ignoreCase), m_wholeWords(wholeWords), m_outsideTags(outsideTags),
      m_insideTags(insideTags)
{
    if (kind >= kLocalFile && kind <= kHttpFile)
        m_filePath = pathOrText;
    else
        m_buffer = pathOrText;
    if (m_outsideTags && m_insideTags)
        m_outsideTags = m_insideTags = false;
}

CFindReplace::~CFindReplace() = default;

void CFindReplace::setFindString(const std::string& text)
{
    std::lock_guard guard(m_lock);
    m_findString = text;
    m_patternBuilt = false;
}

void CFindReplace::setReplaceString(const std::string& text)
{
    std::lock_guard guard(m_lock);
    m_replaceString = text;
}

void CFindReplace::setConvertLineEnds()
{
    m_convertLineEnds = true;
}

void CFindReplace::clearBuffer()
{
    std::lock_guard guard(m_lock);
    m_buffer.clear();
}

void CFindReplace::setFtpConnection(const FtpConnectionInfo* connection)
{
    if (connection)
        m_ftp = connection;
}

void CFindReplace::buildPattern()
{
    if (m_patternBuilt)
        return;
    std::string pattern = m_findString;
    if (m_wholeWords) {
        pattern = "(\\W|^)(" + pattern + ")(\\W|$)";
        m_recordedGroup = 2;
    }
    if (m_outsideTags) {
        pattern = "(<.*?>)|(" + pattern + ")";
        m_recordedGroup = m_wholeWords ? 4 : 2;
    } else if (m_insideTags) {
        pattern = "<[^>]*(" + pattern + ")[^>]*>";
        m_recordedGroup = m_wholeWords ? 3 : 1;
    }
    m_findString = pattern;
    m_patternBuilt = true;
}

bool CFindReplace::operate()
{
    std::lock_guard guard(m_lock);
    m_status = kSearching;
    buildPattern();

    if (m_buffer.empty()) {
        bool fetched = false;
        if (m_kind == kLocalFile)
            fetched = getLocalFileBuffer();
        else if (m_kind == kFtpFile || m_kind == kHttpFile)
            fetched = getRemoteFileBuffer();
        if (!fetched) {
            m_status = kFetchFailed;
            return false;
        }
    }
    if (m_convertLineEnds)
        NormalizeLineEnds(m_buffer);

    auto search = std::make_shared<Search>();
    search->text = m_buffer;
    search->pattern = m_findString;
    search->options = kirva::regex::SyntaxOptions(kirva::regex::kEscapeInLists | kirva::regex::kCharClasses |
                                                  (m_ignoreCase ? kirva::regex::kIgnoreCase : 0));
    search->group = m_recordedGroup;

    try {
        {
            std::lock_guard count(RunningWorkers().lock);
            ++RunningWorkers().running;
        }
        if (!dispatch(search))
            std::thread(&CFindReplace::find, search).detach();
    } catch (const std::system_error&) {
        std::lock_guard count(RunningWorkers().lock);
        --RunningWorkers().running;
        m_status = kWaitFailed;
        return false;
    }

    // Most pages take a few microseconds: a short spin saves the two wake-ups
    // of a sleep, which would cost more than the search.
    SpinUntil([&] { return search->finished.load(std::memory_order_acquire); });
    std::unique_lock wait(search->lock);
    if (!search->ended.wait_for(wait, m_budget, [&] { return search->done; })) {
        // The worker is told to stop and left to end on its own copies.
        search->cancel = true;
        CKirvaRunTime::Trace(1, L"Regex thread failed with error code %x: %s", kWaitTimeout,
                             L"The wait operation timed out.");
        m_status = kPatternError;
        return false;
    }
    switch (search->status) {
    case kWorkerDone:
        m_matches = std::move(search->matches);
        m_matchCount = static_cast<int>(m_matches.size());
        m_cursor = 0;
        m_status = kSucceeded;
        return true;
    case kPatternError:
        m_status = kPatternError;
        return false;
    default:
        m_status = kAbnormal;
        CKirvaRunTime::Error(L"CFindReplace encountered an abnormal error.");
        return false;
    }
}

namespace {
// The long-lived worker: one search at a time, handed over under its lock.
struct Worker
{
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job;
    std::atomic<bool> pending{false};  // a job waits, seen without the lock
    bool busy = false;
    bool started = false;
};
Worker& SearchWorker()
{
    static Worker* worker = new Worker;
    return *worker;
}

// The last expression built: a run over many files with one pattern builds
// it once. A built expression is only read while searching, by any thread.
std::shared_ptr<const boost::regex> Compiled(const std::string& pattern,
                                             boost::regex_constants::syntax_option_type options)
{
    static std::mutex lock;
    static std::string lastPattern;
    static boost::regex_constants::syntax_option_type lastOptions{};
    static std::shared_ptr<const boost::regex>* last = new std::shared_ptr<const boost::regex>;
    {
        std::lock_guard guard(lock);
        if (*last && lastPattern == pattern && lastOptions == options)
            return *last;
    }
    auto expression = std::make_shared<const boost::regex>(pattern, options);
    std::lock_guard guard(lock);
    lastPattern = pattern;
    lastOptions = options;
    *last = expression;
    return expression;
}
}  // namespace

bool CFindReplace::dispatch(const std::shared_ptr<Search>& search)
{
    Worker& w = SearchWorker();
    std::lock_guard guard(w.lock);
    if (w.busy)
        return false;
    if (!w.started) {
        std::thread(&CFindReplace::serve).detach();
        w.started = true;
    }
    w.busy = true;
    w.job = [search]() mutable { find(std::move(search)); };
    w.pending.store(true, std::memory_order_release);
    w.wake.notify_one();
    return true;
}

void CFindReplace::serve()
{
    Worker& w = SearchWorker();
    for (;;) {
        std::function<void()> job;
        SpinUntil([&] { return w.pending.load(std::memory_order_acquire); });
        {
            std::unique_lock wait(w.lock);
            w.wake.wait(wait, [&] { return static_cast<bool>(w.job); });
            job = std::move(w.job);
            w.job = nullptr;
            w.pending.store(false, std::memory_order_relaxed);
        }
        job();
        job = nullptr;  // the search's copies go before the worker is free again
        std::lock_guard guard(w.lock);
        w.busy = false;
    }
}

void CFindReplace::find(std::shared_ptr<Search> search)
{
    int status = kAbnormal;
    MatchList matches;
    try {
        const std::shared_ptr<const boost::regex> compiled = Compiled(search->pattern, search->options);
        const boost::regex& expression = *compiled;
        const char* const begin = search->text.data();
        const char* const end = begin + search->text.size();
        const char* start = begin;
        boost::cmatch hit;
        const auto group = static_cast<std::size_t>(search->group);
        bool cancelled = false;
        while (start <= end) {
            if (search->cancel) {
                cancelled = true;
                break;
            }
            // Each search takes its starting point as the text's beginning.
            if (!boost::regex_search(start, end, hit, expression, boost::match_default))
                break;
            if (hit[group].matched && hit[group].length() > 0) {
                matches.emplace_back(static_cast<int>(hit[group].first - begin),
                                     static_cast<int>(hit[group].second - begin));
                start = hit[group].second;
            } else if (hit[0].first == hit[0].second) {
                // An empty match: step over one byte or it is found again.
                start = hit[0].second + 1;
            } else {
                start = hit[0].second;
            }
        }
        if (!cancelled)
            status = kWorkerDone;
    } catch (...) {
        CKirvaRunTime::Trace(
            1, L"CFindReplace::find failed because of bad regular expression or a bad starting position.");
        status = kPatternError;
    }
    {
        std::lock_guard guard(search->lock);
        search->status = status;
        search->matches = std::move(matches);
        search->done = true;
        search->finished.store(true, std::memory_order_release);
        search->ended.notify_all();
    }
    search.reset();
    Workers& w = RunningWorkers();
    std::lock_guard count(w.lock);
    --w.running;
    w.ended.notify_all();
}

bool CFindReplace::iterateReplace(MatchRange& range, bool all)
{
    if (m_matches.empty())
        return false;
    try {
        if (m_cursor >= m_matches.size())
            m_cursor = 0;
        if (all) {
            // One pass over the buffer: the same text as replacing the matches
            // one by one, without moving the rest of the buffer per match.
            std::string out;
            out.reserve(m_buffer.size() + m_matches.size() * m_replaceString.size());
            std::size_t copied = 0;
            for (const auto& [start, end] : m_matches) {
                out.append(m_buffer, copied, static_cast<std::size_t>(start) - copied);
                out += m_replaceString;
                copied = static_cast<std::size_t>(end);
            }
            out.append(m_buffer, copied, std::string::npos);
            m_buffer = std::move(out);
            m_matches.clear();
            m_matchCount = 0;
            m_cursor = 0;
            return true;
        }
        const MatchRange match = m_matches[m_cursor];
        range = match;
        m_buffer.replace(static_cast<std::size_t>(match.first), static_cast<std::size_t>(match.second - match.first),
                         m_replaceString);
        const int shift = static_cast<int>(m_replaceString.size()) - (match.second - match.first);
        for (std::size_t i = m_cursor + 1; i < m_matches.size(); ++i) {
            m_matches[i].first += shift;
            m_matches[i].second += shift;
        }
        m_matches.erase(m_matches.begin() + static_cast<std::ptrdiff_t>(m_cursor));
        --m_matchCount;
        return true;
    } catch (...) {
        CKirvaRunTime::Error(L"CFindReplace::iterateReplace caused an exception. Please check the class iterator.");
        return false;
    }
}

bool CFindReplace::getLocalFileBuffer()
{
    if (m_filePath.empty())
        return false;
    try {
        std::ifstream in(m_filePath, std::ios::binary);
        if (!in)
            return false;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0 || size >= kLargestFile)
            return false;
        in.seekg(0, std::ios::beg);
        std::string content(static_cast<std::size_t>(size), '\0');
        if (!in.read(content.data(), size))
            return false;
        m_buffer = std::move(content);
    } catch (...) {
        CKirvaRunTime::Trace(
            1, L"findr::CFindReplace::getLocalFileBuffer threw exception on reading file. File read failed.");
        return false;
    }
    return !m_buffer.empty();
}

bool CFindReplace::getRemoteFileBuffer()
{
    if (m_kind == kFtpFile)
        return getKSFtpFileBuffer();
    if (m_kind == kHttpFile)
        CKirvaRunTime::Error(L"CFindReplace remote file HTTP fetch not implemented");
    CKirvaRunTime::Error(L"CFindReplace remote file fetch operation is not supported");
    return false;
}

namespace {
// The FTP module's file operations, made in process; null (traced) when it cannot be.
kirva::com::ComPtr<IFTPFileOps> FileOps(const wchar_t* failure)
{
    kirva::com::ComPtr<IFTPFileOps> ops;
    const HRESULT hr = kirva::com::CreateInstance(ftp_identity::kFileOpsClassId, CLSCTX_INPROC_SERVER, ops);
    if (FAILED(hr)) {
        CKirvaRunTime::Trace(1, failure, static_cast<unsigned>(hr));
        return nullptr;
    }
    return ops;
}
}  // namespace

bool CFindReplace::getKSFtpFileBuffer()
{
    if (!m_ftp)
        return false;
    const auto ops = FileOps(L"findr::CFindReplace::getKSFtpFileBuffer failed CoCreateInstanceEx with HRESULT %X.");
    if (!ops)
        return false;
    BYTE* content = nullptr;
    LONG size = 0;
    const HRESULT hr = ops->GetFile(kirva::AnsiToWide(m_ftp->server), kirva::AnsiToWide(m_ftp->userName),
                      kirva::AnsiToWide(m_ftp->password), 0, BSTR(), kirva::AnsiToWide(m_filePath), &content, &size);
    if (FAILED(hr)) {
        CKirvaRunTime::Trace(1, L"findr::CFindReplace::getKSFtpFileBuffer failed to read file with HRESULT %X.",
                             static_cast<unsigned>(hr));
        ::CoTaskMemFree(content);
        return false;
    }
    if (content && size > 0)
        m_buffer.assign(reinterpret_cast<const char*>(content), static_cast<std::size_t>(size));
    ::CoTaskMemFree(content);
    return !m_buffer.empty();
}

bool CFindReplace::putbuffertolocalfile()
{
    if (m_filePath.empty())
        return false;
    kirva::desktop::IFileSystem& fs = m_fs ? *m_fs : kirva::desktop::SystemFileSystem();
    if (kirva::desktop::WriteFileAtomic(fs, m_filePath, m_buffer))
        return true;
    CKirvaRunTime::Trace(1, L"findr::CFindReplace::putbuffertolocalfile threw exception on writing file. File write failed.");
    return false;
}

bool CFindReplace::putKSFtpBufferToRemoteFile()
{
    if (!m_ftp)
        return false;
    const auto ops =
        FileOps(L"findr::CFindReplace::putKSFtpBufferToRemoteFile failed CoCreateInstanceEx with HRESULT %X.");
    if (!ops)
        return false;
    const HRESULT hr = ops->PutBufferToFile(kirva::AnsiToWide(m_ftp->server), kirva::AnsiToWide(m_ftp->userName),
                              kirva::AnsiToWide(m_ftp->password), 0, BSTR(), kirva::AnsiToWide(m_buffer),
                              kirva::AnsiToWide(m_filePath));
    if (FAILED(hr)) {
        CKirvaRunTime::Trace(1, L"findr::CFindReplace::putKSFtpBufferToRemoteFile failed to read file with HRESULT %X.",
                             static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

void CFindReplace::EscapeRegex(std::string& text)
{
    static constexpr const char* kSpecial = "\\|()[]{}^$*+?.";
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (std::strchr(kSpecial, c) && c != '\0')
            out += '\\';
        out += c;
    }
    text = std::move(out);
    CKirvaRunTime::Trace(1, L"Escaped regex is: %s", text);
}

void CFindReplace::NormalizeLineEnds(std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    char previous = '\0';
    for (const char c : text) {
        if (c == '\n' && previous != '\r')
            out += '\r';
        out += c;
        previous = c;
    }
    text = std::move(out);
}

}  // namespace findr
