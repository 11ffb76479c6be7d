#include "monitor/shared/StoredPassword.h"

#include "common/runtime/KirvaRunTime.h"

#include <mutex>

namespace {

std::mutex g_keyLock;
std::string g_key;

void Combine(const std::string& key, std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % key.size()]);
}

}  // namespace

void SetPasswordKey(const std::string& key)
{
    std::lock_guard lock(g_keyLock);
    g_key = key;
}

std::string PasswordKey()
{
    std::lock_guard lock(g_keyLock);
    return g_key;
}

void EncryptPassword(const std::string& key, std::string& bytes)
{
    if (key.empty()) {
        CKirvaRunTime::Group1Trace(L"File: %s, Line: %d\n", L"common", 247);
        CKirvaRunTime::Group1Trace(L"Warning!! No key for encryption in EncryptPassword()\n");
        return;
    }
    Combine(key, bytes);
}

void DecryptPassword(const std::string& key, std::string& bytes)
{
    if (key.empty()) {
        CKirvaRunTime::Group1Trace(L"File: %s, Line: %d\n", L"common", 361);
        CKirvaRunTime::Group1Trace(L"Warning!! No key for decryption in DecryptPassword()\n");
        return;
    }
    Combine(key, bytes);
}
