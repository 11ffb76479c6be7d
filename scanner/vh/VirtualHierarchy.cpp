#include "scanner/vh/VirtualHierarchy.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/UriUtils.h"
#include "platform/core/TextConv.h"

#include <algorithm>

namespace {

// The text up to its first zero unit, as the record stores it.
CStdStr UpToZero(const CStdStr& text) { return text.substr(0, text.find(L'\0')); }

void AppendText(CDynBinBuffer& buffer, const CStdStr& text)
{
    const std::string bytes = kirva::WideToUtf16LE(UpToZero(text));
    buffer.appendDWord(static_cast<DWORD>(bytes.size() / 2));
    buffer.append(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// A length and that many UTF-16 units; false when the record ends first.
// Read in chunks, so a damaged length never allocates more than the record holds.
bool ReadText(CDynBinBuffer& buffer, CStdStr& out)
{
    DWORD length = 0;
    if (buffer.readDWord(length) != 1)
        return false;
    std::u16string units;
    char16_t chunk[2048];
    while (units.size() < length)
    {
        const std::size_t want = std::min<std::size_t>(std::size(chunk), length - units.size());
        const std::size_t got = buffer.read(chunk, sizeof(char16_t), want);
        units.append(chunk, got);
        if (got < want)
            return false;
    }
    out = kirva::Utf16ToWide(units);
    return true;
}

// Children in order, depth first, with a stack of positions rather than
// recursion: a tree read from a damaged record may be very deep.
template <class Entry, class Visit>
void WalkBelow(const Entry& top, bool recurse, Visit visit)
{
    std::vector<std::pair<const Entry*, std::size_t>> open;
    open.reserve(32);
    open.emplace_back(&top, 0);
    while (!open.empty())
    {
        const auto& item = open.back().first->second;
        const std::size_t next = open.back().second++;
        if (next == item.children.size())
        {
            open.pop_back();
            continue;
        }
        const Entry& child = *item.children[next];
        visit(child.second);
        if (recurse && child.second.key.empty())
            open.emplace_back(&child, 0);
    }
}

std::u16string Units(const CStdStr& text) { return kirva::WideToUtf16(text); }

// The text after the path's last '/'.
std::u16string_view PathEnd(std::u16string_view path) { return path.substr(path.rfind(u'/') + 1); }

}  // namespace

// A path shares the texts of at most kDepth folders above it; a deeper one
// (of a damaged record) holds its whole text.
struct CVirtualHierarchy::Segments
{
    static constexpr std::size_t kDepth = 24;
    std::u16string_view parts[kDepth + 1];
    std::size_t count = 0;
    std::size_t length = 0;

    static Segments Of(const Path& path)
    {
        Segments segments;
        const Path* at = &path;
        std::size_t depth = 0;
        for (const Path* up = &path; up; up = up->parent ? &up->parent->first : nullptr)
            ++depth;
        segments.count = std::min(depth, kDepth + 1);
        for (std::size_t n = segments.count; n-- > 0; at = at->parent ? &at->parent->first : nullptr)
        {
            segments.parts[n] = at->tail.utf16();
            segments.length += segments.parts[n].size();
        }
        return segments;
    }
    // a < b by their code points.
    static bool Less(const Segments& a, const Segments& b)
    {
        std::size_t x = 0, y = 0;      // parts
        std::size_t xAt = 0, yAt = 0;  // in them
        while (true)
        {
            while (x < a.count && xAt == a.parts[x].size())
                ++x, xAt = 0;
            while (y < b.count && yAt == b.parts[y].size())
                ++y, yAt = 0;
            if (x == a.count || y == b.count)
                return x == a.count && y < b.count;
            const std::u16string_view p = a.parts[x].substr(xAt);
            const std::u16string_view q = b.parts[y].substr(yAt);
            const std::size_t size = std::min(p.size(), q.size());
            const std::size_t same = SharedText::mismatch(p.substr(0, size), q.substr(0, size));
            if (same < size)
                return SharedText::codePointLess(p.substr(same), q.substr(same));
            xAt += size;
            yAt += size;
        }
    }
};

bool CVirtualHierarchy::PathLess::operator()(const Path& a, const Path& b) const
{
    return Segments::Less(Segments::Of(a), Segments::Of(b));
}

namespace {

// The order of a path's text against text's units from at on, as far as
// the path's text goes (below 0: the path first); at moves past the units
// that are the same. A search's text is compared level by level, with no
// list of the levels made.
template <class Path>
int Order(const Path& path, std::u16string_view text, std::size_t& at)
{
    if (path.parent)
        if (const int order = Order(path.parent->first, text, at))
            return order;
    const std::u16string_view tail = path.tail.utf16();
    const std::u16string_view rest = text.substr(at);
    const std::size_t size = std::min(tail.size(), rest.size());
    const std::size_t same = SharedText::mismatch(tail.substr(0, size), rest.substr(0, size));
    if (same < size)
        return SharedText::codePointLess(tail.substr(same), rest.substr(same)) ? -1 : 1;
    if (tail.size() > rest.size())
        return 1;
    at += size;
    return 0;
}

}  // namespace

bool CVirtualHierarchy::PathLess::operator()(const Path& a, std::u16string_view b) const
{
    std::size_t at = 0;
    const int order = Order(a, b, at);
    return order < 0 || (order == 0 && at < b.size());
}

bool CVirtualHierarchy::PathLess::operator()(std::u16string_view a, const Path& b) const
{
    std::size_t at = 0;
    return Order(b, a, at) > 0;
}

std::u16string CVirtualHierarchy::pathOf(const ItemEntry& entry)
{
    const Segments segments = Segments::Of(entry.first);
    std::u16string path;
    path.reserve(segments.length);
    for (std::size_t n = 0; n < segments.count; ++n)
        path += segments.parts[n];
    return path;
}

void CVirtualHierarchy::clear()
{
    std::lock_guard guard(m_lock);
    m_items.clear();
    m_bEnumerating = false;
}

void CVirtualHierarchy::setFlags(bool keepDriveLetter, bool caseSensitive)
{
    std::lock_guard guard(m_lock);
    m_bKeepDriveLetter = keepDriveLetter;
    m_bCaseSensitive = caseSensitive;
}

void CVirtualHierarchy::setRootFromUri(const CStdStr& startFolder)
{
    uriUtils::UriComponents parts;
    uriUtils::parseUri(startFolder, parts);
    CStdStr root = L"/";
    if (parts[uriUtils::kscheme] != L"file")
        root += parts[uriUtils::kauthority];
    root += parts[uriUtils::kpath];
    std::lock_guard guard(m_lock);
    NormalizeVHPath(root, m_bKeepDriveLetter, m_bCaseSensitive);
    m_strRoot = root;
}

CStdStr CVirtualHierarchy::rootPath() const
{
    std::lock_guard guard(m_lock);
    return m_strRoot;
}

CStdStr CVirtualHierarchy::getKey(const CStdStr& name, const CUri* uri) const
{
    std::lock_guard guard(m_lock);
    return keyOf(name, uri);
}

CStdStr CVirtualHierarchy::keyOf(const CStdStr& name, const CUri* uri) const
{
    CStdStr key;
    if (!name.empty() && !uri)
    {
        if (name.size() > 1 && name[1] == L':')
            key = name;
        else
        {
            uriUtils::UriComponents parts;
            uriUtils::parseUri(name, parts);
            if (parts[uriUtils::kscheme].compare(0, 4, L"http") == 0)
                key = L"/" + parts[uriUtils::kauthority];
            key += parts[uriUtils::kpath];
            if (!parts[uriUtils::kquery].empty())
                key += L"?" + parts[uriUtils::kquery];
        }
    }
    else if (name.empty() && uri)
    {
        if (uri->kind() == CUri::khttp)
            key = L"/" + uri->authority();
        key += uri->path();
        if (uri->fileName() == L"<default>")
            key += L"/<default>";
        if (!uri->query().empty())
            key += L"?" + uri->query();
    }
    else
    {
        CKirvaRunTime::Error(L"CVirtualHierarchy::getKey() Bad input:\nszItemName = %s\npUri = %p", name,
                             static_cast<const void*>(uri));
        return key;
    }
    if (!key.empty())
        NormalizeVHPath(key, m_bKeepDriveLetter, m_bCaseSensitive);
    return key;
}

CStdStr CVirtualHierarchy::parentOf(const VHItem& item) const
{
    CStdStr path = item.m_strPath;
    const std::size_t question = path.find(L'?');
    if (question != std::wstring::npos && question != 0)
        path.erase(question);
    if (!m_strRoot.empty() && path == m_strRoot && path != L"/")
        return L"/";
    return item.GetParentPath();
}

bool CVirtualHierarchy::addItem(const CStdStr& name, const CUri* uri)
{
    std::lock_guard guard(m_lock);
    return add(name, uri);
}

bool CVirtualHierarchy::add(const CStdStr& name, const CUri* uri)
{
    const CStdStr key = keyOf(name, uri);
    if (key.empty())
        return false;
    VHItem item;
    item.SetPath(key, uri);
    if (!uri && key == m_strRoot && key != L"/")
        item.m_strDisplayName = key.substr(1);
    return insert(std::move(item));
}

CStdStr CVirtualHierarchy::displayText(const ItemEntry& entry)
{
    return kirva::Utf16ToWide(entry.second.nameIsPathEnd ? PathEnd(pathOf(entry)) : entry.second.displayName.utf16());
}

bool CVirtualHierarchy::insertItem(const VHItem& item)
{
    std::lock_guard guard(m_lock);
    return insert(item);
}

bool CVirtualHierarchy::insert(VHItem item)
{
    const std::u16string path = Units(item.m_strPath);
    // One search finds whether the path is there and where it goes.
    const auto at = m_items.lower_bound(std::u16string_view(path));
    if (at != m_items.end() && !m_items.key_comp()(std::u16string_view(path), at->first))
        return false;
    const CStdStr parentPath = parentOf(item);
    const std::u16string name = Units(item.m_strDisplayName);
    const bool nameIsPathEnd = name == PathEnd(path);
    Item stored{SharedText(item.m_strKey), nameIsPathEnd ? SharedText() : SharedText::singleUtf16(name), {},
                nameIsPathEnd};
    if (parentPath.empty())
    {
        m_items.emplace_hint(at, Path{nullptr, SharedText::singleUtf16(path)}, std::move(stored));
        return true;
    }
    ItemEntry* parent = makeFolders(parentPath);
    if (!parent)
        return false;
    // The folder's path begins the item's mostly: the item holds the rest.
    Path own{nullptr, {}};
    const Segments above = Segments::Of(parent->first);
    if (above.count < Segments::kDepth && above.length < path.size())
    {
        std::size_t offset = 0;
        bool begins = true;
        for (std::size_t n = 0; n < above.count && begins; offset += above.parts[n++].size())
            begins = std::u16string_view(path).substr(offset, above.parts[n].size()) == above.parts[n];
        if (begins)
            own.parent = parent;
    }
    own.tail = SharedText::singleUtf16(own.parent ? std::u16string_view(path).substr(above.length) : path);
    ItemEntry& added = *m_items.emplace_hint(at, std::move(own), std::move(stored));
    parent->second.children.push_back(&added);
    parent->second.key = {};
    return true;
}

// The missing levels are made top first, each below the one made before, so
// no level needs more than one call however deep the path (a damaged record
// may hold any depth).
CVirtualHierarchy::ItemEntry* CVirtualHierarchy::makeFolders(const CStdStr& path)
{
    const std::u16string units = Units(path);
    if (const auto folder = m_items.find(std::u16string_view(units)); folder != m_items.end())
        return &*folder;  // mostly: a page's folder holds pages added before it
    std::vector<CStdStr> missing;
    for (CStdStr next = path; !next.empty() && !find(next);)
    {
        if (keyOf(next, nullptr) != next)
            return nullptr;  // a level that cannot be keyed as it is spelled
        missing.push_back(next);
        VHItem level;
        level.m_strPath = next;
        next = parentOf(level);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (!add(*level, nullptr))
            return nullptr;
    const auto made = m_items.find(std::u16string_view(units));
    return made == m_items.end() ? nullptr : &*made;
}

bool CVirtualHierarchy::removeItem(const CStdStr& name, const CUri* uri)
{
    std::lock_guard guard(m_lock);
    return remove(keyOf(name, uri));
}

bool CVirtualHierarchy::remove(const CStdStr& key)
{
    const auto it = m_items.find(std::u16string_view(Units(key)));
    if (it == m_items.end())
        return false;
    // Found before any goes: a path below is read through the items above it.
    std::vector<Items::iterator> below;
    for (std::vector<const ItemEntry*> open{&*it}; !open.empty();)
    {
        const ItemEntry* item = open.back();
        open.pop_back();
        for (const ItemEntry* child : item->second.children)
        {
            if (const auto found = m_items.find(std::u16string_view(pathOf(*child))); found != m_items.end())
                below.push_back(found);
            open.push_back(child);
        }
    }
    VHItem removed;
    removed.m_strPath = key;
    const CStdStr parentPath = parentOf(removed);
    if (!parentPath.empty())
    {
        const auto parent = m_items.find(std::u16string_view(Units(parentPath)));
        if (parent != m_items.end())
            std::erase(parent->second.children, &*it);
    }
    m_items.erase(it);
    for (const Items::iterator& gone : below)
        m_items.erase(gone);
    return true;
}

const CVirtualHierarchy::ItemEntry* CVirtualHierarchy::find(const CStdStr& key) const
{
    const auto it = m_items.find(std::u16string_view(Units(key)));
    return it == m_items.end() ? nullptr : &*it;
}

bool CVirtualHierarchy::exists(const CStdStr& name, const CUri* uri) const
{
    std::lock_guard guard(m_lock);
    const CStdStr key = keyOf(name, uri);
    return !key.empty() && find(key);
}

bool CVirtualHierarchy::getItemInfo(const CStdStr& name, const CUri* uri, CStdStr& displayName, CStdStr& path,
                                    CStdStr& key, bool& hasChildren) const
{
    std::lock_guard guard(m_lock);
    const ItemEntry* item = find(keyOf(name, uri));
    if (!item)
        return false;
    displayName = displayText(*item);
    path = widePathOf(*item);
    key = item->second.key.wide();
    hasChildren = !item->second.children.empty();
    return true;
}

LONG CVirtualHierarchy::numChildren(const CStdStr& name, const CUri* uri) const
{
    std::lock_guard guard(m_lock);
    const CStdStr key = keyOf(name, uri);
    if (key.empty())
        return -2;
    const ItemEntry* item = find(key);
    return item ? static_cast<LONG>(item->second.children.size()) : -1;
}

bool CVirtualHierarchy::beginChildren(const CStdStr& path)
{
    std::lock_guard guard(m_lock);
    const ItemEntry* item = find(path);
    if (!item || item->second.children.empty())
        return false;
    m_strEnumPath = path;
    m_nEnumNext = 0;
    m_bEnumerating = true;
    return true;
}

bool CVirtualHierarchy::nextChild(CStdStr& displayName, CStdStr& path, CStdStr& key, bool& isFolder)
{
    std::lock_guard guard(m_lock);
    if (!m_bEnumerating)
        return false;
    const ItemEntry* item = find(m_strEnumPath);
    if (!item || m_nEnumNext >= item->second.children.size())
    {
        m_bEnumerating = false;
        return false;
    }
    const ItemEntry& child = *item->second.children[m_nEnumNext++];
    displayName = displayText(child);
    path = widePathOf(child);
    key = child.second.key.wide();
    isFolder = !child.second.children.empty();
    return true;
}

void CVirtualHierarchy::collectFileUris(const CStdStr& name, std::vector<CStdStr>& keys, bool recurse) const
{
    std::lock_guard guard(m_lock);
    if (const ItemEntry* item = find(keyOf(name, nullptr)))
        collect(*item, keys, recurse);
}

void CVirtualHierarchy::collect(const ItemEntry& item, std::vector<CStdStr>& keys, bool recurse) const
{
    WalkBelow(item, recurse, [&](const Item& child) {
        if (!child.key.empty())
            keys.push_back(child.key.wide());
    });
}

void CVirtualHierarchy::countItems(const CStdStr& name, LONG& folders, LONG& files) const
{
    std::lock_guard guard(m_lock);
    if (const ItemEntry* item = find(keyOf(name, nullptr)))
        count(*item, folders, files);
}

void CVirtualHierarchy::count(const ItemEntry& item, LONG& folders, LONG& files) const
{
    WalkBelow(item, true, [&](const Item& child) { ++(child.key.empty() ? folders : files); });
}

bool CVirtualHierarchy::writeToBuffer(CDynBinBuffer& buffer) const
{
    std::lock_guard guard(m_lock);
    // The tree of a large site takes tens of megabytes: made in place, not grown.
    std::size_t size = buffer.size() + 64;
    for (const ItemEntry& entry : m_items)
    {
        const std::u16string path = pathOf(entry);
        size += 12 + 2 * (PathEnd(path).size() + entry.second.displayName.utf16().size() + path.size() +
                          entry.second.key.utf16().size());
    }
    buffer.reserve(static_cast<DWORD>(std::min<std::size_t>(size, 0xFFFFFFF0)));
    buffer.appendDWord(static_cast<DWORD>(m_items.size()));
    for (const ItemEntry& entry : m_items)
    {
        const std::u16string path = pathOf(entry);
        AppendText(buffer, kirva::Utf16ToWide(entry.second.nameIsPathEnd ? PathEnd(path)
                                                                          : entry.second.displayName.utf16()));
        AppendText(buffer, kirva::Utf16ToWide(path));
        AppendText(buffer, entry.second.key.wide());
    }
    return true;
}

bool CVirtualHierarchy::readFromBuffer(CDynBinBuffer& buffer)
{
    std::lock_guard guard(m_lock);
    m_items.clear();
    m_bEnumerating = false;
    DWORD count = 0;
    if (buffer.readDWord(count) != 1 || static_cast<LONG>(count) <= 0)
        return true;
    for (DWORD n = 0; n < count; ++n)
    {
        CStdStr displayName, path, key;
        if (!ReadText(buffer, displayName) || !ReadText(buffer, path) || !ReadText(buffer, key))
            return false;
        VHItem item;
        item.Set(displayName, path, key);
        insert(std::move(item));  // a folder made for an earlier entry keeps its item
    }
    return true;
}

std::size_t CVirtualHierarchy::size() const
{
    std::lock_guard guard(m_lock);
    return m_items.size();
}
