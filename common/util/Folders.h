// Folder operations of the shared library. Paths are POSIX paths ("/" root);
// drive-letter and UNC forms are understood where stored paths carry them.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

// Writes 3 into result for a folder that takes files, 2 when a written file
// cannot be read back, 0 otherwise (the test file is always removed).
void TestFolderWritable(DWORD& result, const CStdStr& path, bool pathNamesFile);
// Deletes a file, or a folder with everything below it; "folder/pattern"
// deletes the matching entries. Links are removed, never followed.
bool DeleteFolderTree(const CStdStr& path);
// The root of a path ("/", "c:\", "\\server\share\") into buffer; 0 with the
// needed size in size when the buffer is too small or the path has no root.
int GetPathRoot(const wchar_t* path, wchar_t* buffer, DWORD& size);
// Creates the folder and every missing parent; true when it exists afterwards.
// The folders it makes are the user's alone; a folder meant to be served (the
// HTML reports) passes kServedFolderMode, which the user's umask cuts.
inline constexpr unsigned kServedFolderMode = 0777;
bool CreateFolderPath(const CStdStr& path, bool pathNamesFile, unsigned mode = 0700);
