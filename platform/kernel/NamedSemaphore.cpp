#include "platform/kernel/NamedSemaphore.h"

#include "platform/core/Fnv1a.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedMutex.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kirva::kernel {

std::string NamedSemaphore::SystemName(const std::wstring& name)
{
    // Per user, so that two users' players do not share (or fight over) one object.
    std::string systemName = "/kirva-" + std::to_string(::getuid()) + "-";
    // A home of its own (KIRVA_HOME) has objects of its own, as it has its own
    // mailslots: otherwise a program of another home ending would take away
    // the name of an object this one still uses.
    if (std::getenv("KIRVA_HOME")) {
        const std::string home = DataFolder();
        const std::uint64_t hash = Fnv1a64(home.data(), home.size());
        char scope[20];
        std::snprintf(scope, sizeof scope, "%016llx-", static_cast<unsigned long long>(hash));
        systemName += scope;
    }
    return systemName + SafeObjectFileName(name);
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::Create(const std::wstring& name, long initialCount, long maximumCount,
                                                       bool& existed)
{
    existed = false;
    if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount)
        return nullptr;
    const std::string sysName = SystemName(name);
    const mode_t old = ::umask(077);
    sem_t* sem = ::sem_open(sysName.c_str(), O_CREAT | O_EXCL, 0600, static_cast<unsigned>(initialCount));
    ::umask(old);
    if (sem == SEM_FAILED && errno == EEXIST) {
        existed = true;
        sem = ::sem_open(sysName.c_str(), 0);
    }
    if (sem == SEM_FAILED)
        return nullptr;
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(sem, maximumCount, sysName, !existed));
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::Open(const std::wstring& name, long maximumCount)
{
    const std::string sysName = SystemName(name);
    sem_t* sem = ::sem_open(sysName.c_str(), 0);
    if (sem == SEM_FAILED)
        return nullptr;
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(sem, maximumCount, sysName, false));
}

NamedSemaphore::~NamedSemaphore()
{
    ::sem_close(static_cast<sem_t*>(m_sem));
    // The name goes with its creator; those that opened it keep their handle working.
    if (m_creator)
        ::sem_unlink(m_name.c_str());
}

DWORD NamedSemaphore::Wait(DWORD timeoutMs)
{
    sem_t* sem = static_cast<sem_t*>(m_sem);
    int rc;
    if (timeoutMs == INFINITE) {
        do
            rc = ::sem_wait(sem);
        while (rc != 0 && errno == EINTR);
        return rc == 0 ? WAIT_OBJECT_0 : WAIT_FAILED;
    }
    timespec until;
    ::clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeoutMs / 1000;
    until.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    do
        rc = ::sem_clockwait(sem, CLOCK_MONOTONIC, &until);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return WAIT_OBJECT_0;
    return errno == ETIMEDOUT ? WAIT_TIMEOUT : WAIT_FAILED;
}

bool NamedSemaphore::Release(long count, long* previous)
{
    sem_t* sem = static_cast<sem_t*>(m_sem);
    int value = 0;
    if (count < 1 || ::sem_getvalue(sem, &value) != 0 || value + count > m_maximum)
        return false;
    if (previous)
        *previous = value;
    for (long i = 0; i < count; ++i)
        ::sem_post(sem);
    return true;
}

}  // namespace kirva::kernel
