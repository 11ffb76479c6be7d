// Copying the bulk-load data files of a scan with progress: a chunked copy
// that hands the routine the nine values of a copy with progress after every
// chunk, and the routine the store's export uses.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

// Sizes and counts in bytes; the handles are the copy's file descriptors.
// A result other than 0 stops the copy.
using FileCopyProgress = DWORD (*)(LONGLONG totalFileSize, LONGLONG totalBytesTransferred, LONGLONG streamSize,
                                   LONGLONG streamBytesTransferred, DWORD streamNumber, DWORD callbackReason,
                                   int sourceFile, int destinationFile, void* data);

// Traces the values (category 0x20), puts the calling thread in state 42 and
// lets the copy go on.
DWORD DataFileCopyProgress(LONGLONG totalFileSize, LONGLONG totalBytesTransferred, LONGLONG streamSize,
                           LONGLONG streamBytesTransferred, DWORD streamNumber, DWORD callbackReason, int sourceFile,
                           int destinationFile, void* data);

// Copies source over destination (created private to the user) in chunks of
// 1 MiB, calling progress (when given) after each chunk with one stream
// (number 1, its values equal to the file's) and reason 0. False when a file
// cannot be opened, a read or write fails or progress stops the copy; the
// partial destination is removed then.
bool CopyFileWithProgress(const CStdStr& source, const CStdStr& destination, FileCopyProgress progress, void* data);
