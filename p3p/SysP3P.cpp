#include "p3p/SysP3P.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace P3P {
namespace {

// A cache of one kind of file. Each address is fetched once: the first thread
// that needs it claims its entry (the id is fixed then) and fetches it holding
// no lock; a thread that needs the same address meanwhile waits for that entry
// alone, while the files of other addresses are fetched at the same time (one
// host that is slow to answer held up every new host of the scan). The read
// lock guards the map; the update lock is held to add an entry and for the
// exports, so that no entry is added while an export runs. The update lock is
// always taken before the read lock. An entry is settled once nothing more is
// fetched for it: a reference file after its validation, which fetches the
// policy files it names.
template <typename T>
struct Cache
{
    struct Entry
    {
        std::unique_ptr<T> object;
        bool ready = false;
        bool settled = false;
    };
    std::mutex read;
    std::mutex update;
    std::condition_variable loaded;
    std::map<CStdStr, Entry> entries;

    // Whether the address has a finished entry; its object (maybe none) in `found`.
    bool lookup(const CStdStr& url, T*& found)
    {
        const std::lock_guard lock(read);
        const auto it = entries.find(url);
        if (it == entries.end() || !it->second.ready)
            return false;
        found = it->second.object.get();
        return true;
    }
    // Whether the address's entry is settled, without waiting; with it, whether it has an object.
    std::optional<bool> settledAnswer(const CStdStr& url)
    {
        const std::lock_guard lock(read);
        const auto it = entries.find(url);
        if (it == entries.end() || !it->second.settled)
            return std::nullopt;
        return it->second.object != nullptr;
    }
    // The id of the new entry when this thread is to make it, else 0 with
    // the object (maybe none) that another thread made in `found`.
    int claim(const CStdStr& url, T*& found)
    {
        {
            const std::lock_guard updating(update);
            const std::lock_guard lock(read);
            if (entries.try_emplace(url).second)
                return static_cast<int>(entries.size());
        }
        std::unique_lock lock(read);
        const auto finished = [&] {
            const auto it = entries.find(url);
            return it == entries.end() || it->second.ready;
        };
        loaded.wait(lock, finished);
        const auto it = entries.find(url);
        found = it == entries.end() ? nullptr : it->second.object.get();
        return 0;
    }
    // The claimed entry gets its object (maybe none); waiters go on.
    T* publish(const CStdStr& url, std::unique_ptr<T> object, bool settled)
    {
        T* stored = object.get();
        {
            const std::lock_guard lock(read);
            Entry& entry = entries[url];
            entry.object = std::move(object);
            entry.ready = true;
            entry.settled = settled;
        }
        loaded.notify_all();
        return stored;
    }
    void settle(const CStdStr& url)
    {
        const std::lock_guard lock(read);
        if (const auto it = entries.find(url); it != entries.end())
            it->second.settled = true;
    }
    template <typename F>
    void exportRows(std::uint32_t scanId, const CStdStr& table, IP3PRowWriter& writer, F&& row)
    {
        // The read lock too: an entry being fetched gets its object under it.
        const std::lock_guard updating(update);
        const std::lock_guard lock(read);
        for (const auto& [url, entry] : entries)
            if (entry.object)
                writer.writeRow(table, CutToLimits(row(*entry.object, scanId)));
    }
    void clear()
    {
        const std::lock_guard updating(update);
        const std::lock_guard lock(read);
        entries.clear();
    }

    static ExportRow CutToLimits(ExportRow row)
    {
        // The column limits of both tables: only md5 is bounded.
        for (auto& [name, value] : row)
            if (name == L"md5" && value.size() > 33)
                value.resize(33);
        return row;
    }
};

Cache<CPolicyReference>& ReferenceCache()
{
    static Cache<CPolicyReference> cache;
    return cache;
}

Cache<CPolicy>& PolicyCache()
{
    static Cache<CPolicy> cache;
    return cache;
}

// A claimed entry that its thread must finish: one left by an exception is
// finished without an object, so that no waiter waits for it for ever.
template <typename T>
class Claim
{
public:
    Claim(Cache<T>& cache, const CStdStr& url) : m_cache(cache), m_url(url) {}
    ~Claim()
    {
        if (!m_published)
            m_cache.publish(m_url, nullptr, true);
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    T* publish(std::unique_ptr<T> object, bool settled)
    {
        m_published = true;
        return m_cache.publish(m_url, std::move(object), settled);
    }

private:
    Cache<T>& m_cache;
    const CStdStr& m_url;
    bool m_published = false;
};

constexpr DWORD kP3PTrace = 0x02000000;
const CStdStr kResponseHeader = L"response_header";

// The first group of the expression in the text, or empty.
CStdStr FirstGroup(const boost::wregex& expression, const std::wstring& text)
{
    boost::wsmatch match;
    if (boost::regex_search(text, match, expression))
        return CStdStr(match[1].str());
    return {};
}

// Whether the UTF-16LE text holds "P3Pv1" in any case. The link expression
// cannot match without it, so most pages are neither decoded nor searched.
// The search runs from one "3" to the next, a byte that pages hold rarely.
bool NamesP3PVersion(const CDynBinBuffer& wide)
{
    static constexpr char kWord[] = "p3pv1";
    constexpr std::size_t kLength = sizeof kWord - 1;
    const BYTE* data = wide.data();
    const std::size_t bytes = wide.size() & ~std::size_t{1};
    const auto unitIs = [&](std::size_t unit, char lower) {
        const BYTE low = data[2 * unit];
        return data[2 * unit + 1] == 0 && (low == lower || (lower >= 'a' && low == lower - ('a' - 'A')));
    };
    // A "3" at byte `at` (even) starts its word one unit before and ends three units after it.
    const std::size_t end = bytes >= 2 * kLength ? bytes - 2 * (kLength - 2) - 1 : 0;
    for (std::size_t from = 2; from < end;) {
        const void* found = std::memchr(data + from, '3', end - from);
        if (!found)
            return false;
        const std::size_t at = static_cast<std::size_t>(static_cast<const BYTE*>(found) - data);
        from = at + 1;
        if (at % 2 != 0)
            continue;
        std::size_t k = 0;
        while (k < kLength && unitIs(at / 2 - 1 + k, kWord[k]))
            ++k;
        if (k == kLength)
            return true;
    }
    return false;
}

// Whether the text holds the ASCII word (given in lower case) in any case.
bool HoldsNoCase(std::wstring_view text, std::wstring_view lowerWord)
{
    const auto same = [](wchar_t a, wchar_t b) { return (a >= L'A' && a <= L'Z' ? a + (L'a' - L'A') : a) == b; };
    return std::search(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(), same) != text.end();
}

// The last resolution one use made on this thread, for the pages that follow:
// pages come host by host, and their reference and policy files are resolved
// against the same bases again and again.
class LastResolution
{
public:
    // Resolve(base, relative), the same for every base of that key.
    const CStdStr& resolve(std::wstring_view key, const CStdStr& base, const CStdStr& relative)
    {
        if (!m_valid || key != std::wstring_view(m_key) || relative != m_relative) {
            m_result = Resolve(base, relative);
            m_key.assign(key);
            m_relative = relative;
            m_valid = true;
        }
        return m_result;
    }

private:
    bool m_valid = false;
    CStdStr m_key;
    CStdStr m_relative;
    CStdStr m_result;
};

// The default location resolved against a page: the same for every page of
// one origin ("scheme://authority", the text before the path).
CStdStr DefaultLocationFor(const CStdStr& uriText)
{
    static const CStdStr kDefault = L"/w3c/p3p.xml";
    const std::size_t scheme = uriText.find(L"://");
    const std::size_t end = scheme == CStdStr::npos ? CStdStr::npos : uriText.find_first_of(L"/?#", scheme + 3);
    if (end == CStdStr::npos)
        return Resolve(uriText, kDefault);
    thread_local LastResolution last;
    return last.resolve(std::wstring_view(uriText.data(), end), uriText, kDefault);
}

// A policy file named by a reference file, resolved against the reference file's address.
CStdStr PolicyFileFor(const CStdStr& base, const CStdStr& policyFile)
{
    thread_local LastResolution last;
    return last.resolve(base, base, policyFile);
}

}  // namespace

const CPolicyReference* CSysP3P::GetPolicyReference(const CStdStr& url, bool mustBeLoaded)
{
    Cache<CPolicyReference>& cache = ReferenceCache();
    CPolicyReference* found = nullptr;
    if (cache.lookup(url, found))
        return found;
    const int id = cache.claim(url, found);
    if (id == 0)
        return found;
    Claim claim(cache, url);
    auto reference = std::make_unique<CPolicyReference>(id);
    if (FAILED(reference->load(createURIObject(url, L"", false, false, 0))))
        CKirvaRunTime::Trace(1, L"Failed to load/parse Policy Reference File: %s", url.c_str());
    if (mustBeLoaded && !reference->isLoaded())
        reference.reset();
    const bool none = !reference;
    CPolicyReference* stored = claim.publish(std::move(reference), none);
    // Outside the cache's locks: validation fetches the policy files it names.
    if (stored) {
        stored->validate(&CSysP3P::GetPolicy);
        cache.settle(url);
    }
    return stored;
}

const CPolicy* CSysP3P::GetPolicy(const CStdStr& url, int referenceFileId)
{
    Cache<CPolicy>& cache = PolicyCache();
    CPolicy* found = nullptr;
    if (cache.lookup(url, found))
        return found;
    const int id = cache.claim(url, found);
    if (id == 0)
        return found;
    Claim claim(cache, url);
    auto policy = std::make_unique<CPolicy>(id, referenceFileId);
    policy->load(url);
    // Validated before other threads can see it: validation changes the
    // object, and a policy file has no lock of its own. It takes no cache lock.
    policy->validate();
    return claim.publish(std::move(policy), true);
}

CStdStr CSysP3P::determinePolicy(CDataCaddy& record, bool& usedDefault)
{
    static const boost::wregex kLink(LR"re(<link\s+rel="P3Pv1"\s+href="([^'">]*))re", boost::regex::icase);
    static const boost::wregex kHeader(LR"re(P3P:[^$]*?policyref\s*=\s*"([^'"$]*))re", boost::regex::icase);
    usedDefault = false;
    CStdStr location;
    try {
        IAggregateData::CaddyBuffer* buffer = nullptr;
        // Most pages cannot hold the word: their text form is not made for it.
        const auto mayHoldWord = [](IAggregateData::CaddyBuffer& content) {
            auto* own = dynamic_cast<CDataCaddy::CaddyBufferImpl*>(&content);
            return !own || own->textMayHold("p3pv1");
        };
        if (record.getKind() == 1 && record.getBufferCount() > 0 && record.getBuffer(0, buffer) && buffer &&
            mayHoldWord(*buffer)) {
            if (const CDynBinBuffer* wide = buffer->content(kWideForm);
                wide && wide->size() >= 2 && NamesP3PVersion(*wide)) {
                std::wstring text = kirva::Utf16LEToWide(wide->data(), wide->size() - 2);
                location = FirstGroup(kLink, text);
            }
        }
        if (location.empty()) {
            // The header expression needs "P3P:"; most responses carry none.
            const CXTreeNode* header = record.getTree().findFirst(kResponseHeader);
            if (header && HoldsNoCase(header->text(), L"p3p:"))
                location = FirstGroup(kHeader, header->text());
        }
    } catch (const std::runtime_error&) {
        CKirvaRunTime::Trace(1, L"CSysP3P::determinePolicy() caught bad_expression using regex_search.");
    }
    const CUri* uri = record.getUri();
    const CStdStr uriText = uri ? UriText(*uri) : CStdStr();
    if (location.empty()) {
        usedDefault = true;
        location = DefaultLocationFor(uriText);
    } else {
        location = Resolve(uriText, location);
    }
    CKirvaRunTime::Trace(kP3PTrace, L"PRF for \"%s\"\n is \"%s\"", uriText.c_str(), location.c_str());
    return location;
}

CSysP3P::Answer CSysP3P::cachedDefaultReference(const CStdStr& uriText)
{
    const std::optional<bool> found = ReferenceCache().settledAnswer(DefaultLocationFor(uriText));
    return !found ? Answer::Unknown : *found ? Answer::Found : Answer::Missing;
}

const CPolicyReference* CSysP3P::getPolicyReferenceFor(CDataCaddy& record)
{
    bool usedDefault = false;
    const CStdStr location = determinePolicy(record, usedDefault);
    return GetPolicyReference(location, usedDefault);
}

void CSysP3P::processCaddy(CDataCaddy& record)
{
    const CUri* uri = record.getUri();
    if (!uri || uri->kind() != CUri::khttp)
        return;
    const CStdStr uriText = UriText(*uri);
    const CPolicyReference* reference = getPolicyReferenceFor(record);
    if (!reference) {
        CKirvaRunTime::Trace(kP3PTrace, L"PRF for \"%s\" is NULL!", uriText.c_str());
        return;
    }
    CStdStr policyFile;
    CStdStr policyName;
    reference->findPolicyFor(*uri, policyFile, policyName);
    if (!policyFile.empty() || !policyName.empty()) {
        const CStdStr base = reference->uri() ? UriText(*reference->uri()) : CStdStr();
        const CStdStr resolved = PolicyFileFor(base, policyFile);
        if (resolved.empty())
            CKirvaRunTime::Trace(kP3PTrace, L"Failed to resolve the relative path of the Policy File! URL:%s PF:%s",
                                 base.c_str(), policyFile.c_str());
        policyFile = resolved;
    }
    if (policyFile.empty()) {
        CKirvaRunTime::Trace(kP3PTrace, L"Failed to determine policy file for %s", uriText.c_str());
        return;
    }
    const CPolicy* policy = GetPolicy(policyFile, reference->prfId());
    if (!policy) {
        CKirvaRunTime::Trace(kP3PTrace, L"Policy file %s was not found/read.", policyFile.c_str());
        return;
    }
    const int policyId = policy->policyId();
    const int prfId = reference->prfId();
    record.setField(L"policy_id", &policyId, kFieldInt);
    record.setField(L"policy_name", &policyName, kFieldString);
    record.setField(L"prf_id", &prfId, kFieldInt);
}

void CSysP3P::exportReferenceFiles(std::uint32_t scanId, IP3PRowWriter& writer)
{
    ReferenceCache().exportRows(scanId, L"P3PReferenceFiles", writer,
                                [](const CPolicyReference& file, std::uint32_t id) { return file.exportRow(id); });
}

void CSysP3P::exportPolicyFiles(std::uint32_t scanId, IP3PRowWriter& writer)
{
    PolicyCache().exportRows(scanId, L"P3PPolicyFiles", writer,
                             [](const CPolicy& file, std::uint32_t id) { return file.exportRow(id); });
}

void CSysP3P::resetCaches()
{
    // References first: no policy is then still named by a cached object.
    ReferenceCache().clear();
    PolicyCache().clear();
}

}  // namespace P3P
