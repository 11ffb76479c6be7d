// The system port with calls that fail on purpose: one operation on one
// path, or the writes of a save after a number of bytes.
#pragma once

#include "desktop/files/FileSystemPort.h"

#include <cerrno>
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace kirva::desktop::testing {

class FaultyFileSystem : public PosixFileSystem
{
public:
    enum Op { kRemoveFile, kRemoveFolder, kMakeFolder, kRename, kLink, kCopyFrom, kCopyTo, kCreateTemp };
    // error 0 leaves no system text; kThrow makes the call throw.
    static constexpr int kThrow = -1;
    void Fail(Op op, const std::string& path, int error = EACCES) { m_failures[{op, path}] = error; }
    // Writes fail (ENOSPC) once this many bytes were written in all.
    void FailWritesAfter(std::size_t bytes) { m_writeBudget = bytes; }

    bool RemoveFile(const std::string& path) override
    {
        return !Fails(kRemoveFile, path) && PosixFileSystem::RemoveFile(path);
    }
    bool RemoveFolder(const std::string& path) override
    {
        return !Fails(kRemoveFolder, path) && PosixFileSystem::RemoveFolder(path);
    }
    bool MakeFolder(const std::string& path, unsigned mode) override
    {
        return !Fails(kMakeFolder, path) && PosixFileSystem::MakeFolder(path, mode);
    }
    bool Rename(const std::string& from, const std::string& to, bool replace) override
    {
        return !Fails(kRename, from) && PosixFileSystem::Rename(from, to, replace);
    }
    bool Link(const std::string& from, const std::string& to) override
    {
        return !Fails(kLink, from) && PosixFileSystem::Link(from, to);
    }
    bool CopyFile(const std::string& from, const std::string& to, bool overwrite) override
    {
        return !Fails(kCopyFrom, from) && !Fails(kCopyTo, to) && PosixFileSystem::CopyFile(from, to, overwrite);
    }
    int CreateTempBeside(const std::string& path, std::string& tempPath) override
    {
        return Fails(kCreateTemp, path) ? -1 : PosixFileSystem::CreateTempBeside(path, tempPath);
    }
    ssize_t Write(int fd, const char* data, std::size_t size) override
    {
        if (m_writeBudget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(size, m_writeBudget);
        const ssize_t written = PosixFileSystem::Write(fd, data, n);
        if (written > 0)
            m_writeBudget -= static_cast<std::size_t>(written);
        return written;
    }

private:
    bool Fails(Op op, const std::string& path)
    {
        const auto found = m_failures.find({op, path});
        if (found == m_failures.end())
            return false;
        if (found->second == kThrow)
            throw std::runtime_error("injected");
        errno = found->second;
        return true;
    }
    std::map<std::pair<Op, std::string>, int> m_failures;
    std::size_t m_writeBudget = static_cast<std::size_t>(-1);
};

}  // namespace kirva::desktop::testing
