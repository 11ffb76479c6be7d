// Files of a local site: the path a file URI names, whether a path lies in a
// folder, and the digest of a file read piece by piece.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

class CUri;

namespace kirva {

// The local path of a file URI: its path with every "%20" a space.
std::string LocalPath(const CUri& uri);

// Whether the path lies at or below the folder, after both are made canonical
// (links resolved), so neither ".." nor a link leads out of it.
bool IsBelow(const std::string& path, const std::string& folder);

// The MD5 text (the system's form) of a regular file's bytes, read in pieces so
// that no file is ever held whole. False for anything but a readable regular
// file: a FIFO or a device is never opened for reading.
bool Md5OfRegularFile(const std::string& path, CStdStr& md5);

// File attributes as a record stores them (the Windows attribute bits).
ULONG FileAttributesOf(const struct stat& info);
// The birth time where the file system keeps one, else the last change.
std::int64_t FileCreationTime(const std::string& path, const struct stat& info);

}  // namespace kirva
