// The SQL login of the database layer and where it comes from: the
// application cookie shared by the processes of a desktop session, or, in
// registry-login mode, protected registry values.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <vector>

// The record the application cookie carries: 260 bytes.
struct DbLogin
{
    DWORD present = 0;  // non-zero: a SQL login
    char16_t userName[64] = {};
    char16_t password[64] = {};
};
static_assert(sizeof(DbLogin) == 260);

namespace kvtdb {

// Sets a login text: at most 63 characters, zero-terminated.
void SetLoginText(char16_t (&field)[64], const std::wstring& text);
std::wstring LoginText(const char16_t (&field)[64]);

// Registry-login mode: a process-wide switch a host program turns on at start.
void SetRegistryLoginMode(bool on);
bool RegistryLoginMode();

// Where logins are kept: by default the application cookie (the user's
// kernel keyring) and registry values enciphered with the installation's key.
// A login is never kept in clear.
struct LoginStore
{
    bool (*readCookie)(DbLogin& login) = nullptr;
    void (*writeCookie)(const DbLogin& login) = nullptr;
    bool (*unprotect)(const std::vector<BYTE>& blob, std::wstring& plain) = nullptr;
};
void SetLoginStore(const LoginStore& store);
LoginStore DefaultLoginStore();

bool ReadLoginCookie(DbLogin& login);
void WriteLoginCookie(const DbLogin& login);
bool UnprotectRegistryValue(const std::vector<BYTE>& blob, std::wstring& plain);
// The protected form of a registry-login value (its UTF-16LE text enciphered).
bool ProtectRegistryValue(const std::wstring& plain, std::vector<BYTE>& blob);

}  // namespace kvtdb
