// VHItem: one item of the site's virtual hierarchy, the folder tree that the
// views browse; NormalizeVHPath turns a resource path into a hierarchy path.
#pragma once

#include "common/uri/Uri.h"
#include "platform/core/WinTypes.h"

#include <vector>

class VHItem
{
public:
    void Set(const CStdStr& displayName, const CStdStr& path, const CStdStr& key);
    // An empty path leaves the path and display name; a URI gives key and display name.
    void SetPath(const CStdStr& path, const CUri* uri);
    CStdStr GetParentPath() const;
    // Removes the first child whose path equals the text exactly.
    bool RemoveChild(const CStdStr& path);

    CStdStr m_strKey;  // the resource's normalised key; empty for a folder no resource backs
    CStdStr m_strPath;  // "/" for the root
    CStdStr m_strDisplayName;
    std::vector<VHItem*> m_children;  // not owned here
    LONG m_nChildren = 0;
};

// In place. Drive letters ("D:\...", "/d:/...") are kept as a first folder
// or dropped; unless the hierarchy is case-sensitive the path is lower-cased
// up to its first "?".
void NormalizeVHPath(CStdStr& path, bool keepDriveLetters, bool caseSensitive);
