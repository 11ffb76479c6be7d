// The process's temporary folder (working copies, downloads, the engine's
// scan files) and the system's. The program's folder is per user, of mode
// 0700, below the system's temporary folder unless KIRVATEMP names one.
#pragma once

#include "platform/core/StdStr.h"

#include <cstdio>

class TempFolder
{
public:
    // Reads the environment and creates both folders (failures are assertion
    // records; the object exists anyway).
    TempFolder();

    // Both end with '/'.
    const CStdStr& programFolder() const { return m_programFolder; }
    const CStdStr& systemFolder() const { return m_systemFolder; }

    // baseKind 0: the system's folder, 1: the program's, other: no folder.
    // A subfolder is appended with '/' and created; the file name is appended
    // as it is (callers choose unique names).
    CStdStr& makeTempFileName(CStdStr& result, int baseKind, const wchar_t* subfolder, const wchar_t* fileName) const;

    // Removes everything below the folder (which stays); true when all of it
    // went. Symbolic links are removed as links and never followed, so a
    // link cannot make the cleanup reach outside the folder.
    static bool emptyFolder(const CStdStr& folder);
    // Removes baseKind's folder (as for makeTempFileName) + name, emptied
    // first when asked; true when it is gone.
    bool removeFolder(int baseKind, const CStdStr& name, bool emptyFirst) const;

private:
    CStdStr m_programFolder;
    CStdStr m_systemFolder;
};

// The process's folder, created on the first call.
const TempFolder& GetTempFolder();

// Opens a file with a fixed name (a working copy) as fopen's mode says, never
// through a symbolic link; new files get mode 0600.
std::FILE* OpenFileNoFollow(const CStdStr& path, const char* mode);
