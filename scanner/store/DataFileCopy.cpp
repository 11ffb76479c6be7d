#include "scanner/store/DataFileCopy.h"

#include "common/fileio/WriteAll.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/server/ThreadStates.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr DWORD kCopyTrace = 0x20;
constexpr std::size_t kChunk = 1 << 20;

// Closes the descriptor when it goes out of scope.
struct FileDescriptor
{
    int fd = -1;
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool CopyChunks(int in, int out, LONGLONG total, FileCopyProgress progress, void* data)
{
    std::vector<char> chunk(kChunk);
    LONGLONG done = 0;
    for (;;) {
        const ssize_t n = ::read(in, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!kirva::WriteAll(out, chunk.data(), static_cast<std::size_t>(n)))
            return false;
        done += n;
        if (progress && progress(total, done, total, done, 1, 0, in, out, data) != 0)
            return false;
    }
}

}  // namespace

DWORD DataFileCopyProgress(LONGLONG totalFileSize, LONGLONG totalBytesTransferred, LONGLONG streamSize,
                           LONGLONG streamBytesTransferred, DWORD streamNumber, DWORD callbackReason, int, int, void*)
{
    CKirvaRunTime::Trace(kCopyTrace,
                         L"File size: %I64d\nBytes transferred: %I64d\nStream size: %I64d\nStream bytes transferred: "
                         L"%I64d\nStream Number: %u\nCallback reason: %u",
                         totalFileSize, totalBytesTransferred, streamSize, streamBytesTransferred, streamNumber,
                         callbackReason);
    SetThreadState(42, false);
    return 0;
}

bool CopyFileWithProgress(const CStdStr& source, const CStdStr& destination, FileCopyProgress progress, void* data)
{
    const std::string to = kirva::WideToUtf8(destination);
    FileDescriptor in{::open(kirva::WideToUtf8(source).c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st{};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    bool copied = CopyChunks(in.fd, out, st.st_size, progress, data);
    copied = ::close(out) == 0 && copied;  // a failed close can lose written bytes
    if (!copied)
        ::unlink(to.c_str());
    return copied;
}
