// CAppCookie hands one fixed-size record between the processes of one user:
// the record lives in the user's kernel keyring under the cookie's name,
// readable and writable only by that user. Keyring reads and updates are
// atomic in the kernel, so no lock is needed and a process that dies half way
// never blocks the others. The record outlives the process that wrote it.
#pragma once

#include "platform/core/StdStr.h"

#include <cstdint>

// The system's one cookie: the SQL login record of the database layer.
inline constexpr const wchar_t* kAppCookieName = L"4D2841E9-86E1-9cf5-1809-B70C86A80398";
inline constexpr std::uint32_t kAppCookieRecordSize = 260;

class CAppCookie
{
public:
    // An encrypted cookie is stored as a 32-bit length and the protected record;
    // a plain one as the record itself.
    CAppCookie(const CStdStr& name, std::uint32_t recordSize, bool encrypted);
    virtual ~CAppCookie();
    CAppCookie(const CAppCookie&) = delete;
    CAppCookie& operator=(const CAppCookie&) = delete;

    // Copies recordSize bytes into `record`; false when no process has written
    // the cookie or what is stored is not a whole record.
    bool read(void* record) const;
    // Stores recordSize bytes of `record`, replacing what was there.
    bool write(const void* record) const;

private:
    CStdStr m_name;
    std::uint32_t m_recordSize;
    bool m_encrypted;
};
