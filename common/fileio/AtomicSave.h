// Saving a user's file (settings, tree files, site maps' side files, the
// preferences file): the new content goes to a temporary file beside it, on
// the same file system, is synced, and only then takes the file's place by a
// rename. A save that fails at any step leaves the old file as it was and no
// temporary file behind.
#pragma once

#include "common/fileio/base_transform_io.h"

#include <functional>

// `write` writes the whole content through `io`, which is opened on the
// temporary file with the mode "wb" (so a transforming file object compresses
// or enciphers as usual); false from it fails the save. A symbolic link is
// followed: the file it names is replaced, the link stays. The replacement
// keeps the old file's permission bits. After a failed save errno holds the
// system's reason (0 when `write` gave up without a failed system call).
bool SaveFileAtomically(base_transform_io& io, const wchar_t* path, const std::function<bool(base_transform_io&)>& write);
