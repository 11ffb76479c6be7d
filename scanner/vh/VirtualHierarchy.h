// CVirtualHierarchy: the folder tree of a scanned site that the File View
// browses. It holds one item per fetched page or file of the site and one
// folder item per path level above them, each under a normalised path (its
// key), and is kept with the site map as the entry "KIRVA_VH".
//
// Every call holds the hierarchy's lock, so the engine's query threads and
// the file operations may use one hierarchy at once; there is still a single
// children enumeration per hierarchy. The root path belongs to the object, so
// a second store opened in the same process (a comparison) keeps its own.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "common/uri/Uri.h"
#include "scanner/record/VHItem.h"
#include "platform/core/TextConv.h"
#include "scanner/report/SharedText.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CVirtualHierarchy
{
public:
    CVirtualHierarchy() = default;
    CVirtualHierarchy(const CVirtualHierarchy&) = delete;
    CVirtualHierarchy& operator=(const CVirtualHierarchy&) = delete;

    // Empties the tree; the flags and the root stay.
    void clear();
    // keepDriveLetter: a scan of a local folder; caseSensitive: the scan's
    // "case_sensitive" (keys are lower-cased otherwise).
    void setFlags(bool keepDriveLetter, bool caseSensitive);
    void setRootFromUri(const CStdStr& startFolder);
    CStdStr rootPath() const;

    // Exactly one of name (a path or URI text; empty: none) and uri is given;
    // otherwise the error is logged and the key is empty.
    CStdStr getKey(const CStdStr& name, const CUri* uri) const;
    bool addItem(const CStdStr& name, const CUri* uri);
    // The item's path is its key. False when the path exists or a parent
    // folder could not be made.
    bool insertItem(const VHItem& item);
    // Removes the item and everything below it.
    bool removeItem(const CStdStr& name, const CUri* uri);
    bool exists(const CStdStr& name, const CUri* uri) const;
    // The outputs are set only when the item is found.
    bool getItemInfo(const CStdStr& name, const CUri* uri, CStdStr& displayName, CStdStr& path, CStdStr& key,
                     bool& hasChildren) const;
    // -1: not in the tree; -2: bad input (no key).
    LONG numChildren(const CStdStr& name, const CUri* uri) const;

    // The path is looked up as it stands (it must be a key). True when the
    // item exists and has children; otherwise the enumeration state stays.
    bool beginChildren(const CStdStr& path);
    bool nextChild(CStdStr& displayName, CStdStr& path, CStdStr& key, bool& isFolder);

    // Appends the key of every file item below the named item, in children
    // order; folders are walked only when recurse is set.
    void collectFileUris(const CStdStr& name, std::vector<CStdStr>& keys, bool recurse) const;
    // Adds the folders and files found below the named item, at any depth.
    void countItems(const CStdStr& name, LONG& folders, LONG& files) const;

    // The "KIRVA_VH" form: a 32-bit count, then per item in path order its
    // display name, path and key, each a 32-bit length in UTF-16 units and
    // the units. Always true.
    bool writeToBuffer(CDynBinBuffer& buffer) const;
    // Replaces every item by those of the record at the buffer's read
    // position; false when an entry is cut short (the items before it stay).
    bool readFromBuffer(CDynBinBuffer& buffer);

    std::size_t size() const;

private:
    // An item as the tree keeps it, under its path: the texts in UTF-16, the
    // key shared with the other holders of the resource's key (a tree of a
    // large site would otherwise hold each page's texts three times over in
    // wide strings, for the engine's whole life).
    struct Item;
    // An item's path: the path of the folder above it, when that begins it,
    // and the rest (a page's path is mostly its folder's and its file name:
    // the tree holds each folder's text once).
    struct Path
    {
        const std::pair<const Path, Item>* parent = nullptr;  // null: the tail is the whole path
        SharedText tail;
    };
    struct Item
    {
        SharedText key;  // empty for a folder
        // Empty when the display name is the path's last level, as nearly
        // every item's is: the tree holds that text once.
        SharedText displayName;
        std::vector<std::pair<const Path, Item>*> children;  // entries of the map
        bool nameIsPathEnd = false;
    };
    // Paths in the order of their code points, as the wide texts order them.
    struct PathLess
    {
        using is_transparent = void;
        bool operator()(const Path& a, const Path& b) const;
        bool operator()(const Path& a, std::u16string_view b) const;
        bool operator()(std::u16string_view a, const Path& b) const;
    };
    using Items = std::map<Path, Item, PathLess>;
    using ItemEntry = Items::value_type;
    // A path's texts from the top, as Segments::Of gives them.
    struct Segments;
    static CStdStr displayText(const ItemEntry& entry);
    static std::u16string pathOf(const ItemEntry& entry);
    static CStdStr widePathOf(const ItemEntry& entry) { return kirva::Utf16ToWide(pathOf(entry)); }

    CStdStr keyOf(const CStdStr& name, const CUri* uri) const;
    // The parent of the root folder is always the top item.
    CStdStr parentOf(const VHItem& item) const;
    bool add(const CStdStr& name, const CUri* uri);
    bool insert(VHItem item);
    // The folder of the path, made with any missing level above it; null
    // when a level cannot be made.
    ItemEntry* makeFolders(const CStdStr& path);
    bool remove(const CStdStr& key);
    const ItemEntry* find(const CStdStr& key) const;
    void collect(const ItemEntry& item, std::vector<CStdStr>& keys, bool recurse) const;
    void count(const ItemEntry& item, LONG& folders, LONG& files) const;

    mutable std::mutex m_lock;
    Items m_items;
    bool m_bKeepDriveLetter = false;
    bool m_bCaseSensitive = false;
    CStdStr m_strRoot;
    // The enumeration: the item by its path (it may be removed meanwhile)
    // and the position of the next child.
    bool m_bEnumerating = false;
    CStdStr m_strEnumPath;
    std::size_t m_nEnumNext = 0;
};
