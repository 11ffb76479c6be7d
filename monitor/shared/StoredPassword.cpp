#include "monitor/shared/StoredPassword.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/shared/KeyProvider.h"

#include <algorithm>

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

bool SealPassword(const std::string& plain, std::string& stored)
{
    stored.clear();
    if (plain.empty())
        return true;
    auto sealed = kirva::monitor::SealSecret(plain);
    if (!sealed) {
        CKirvaRunTime::Error(L"No key for stored passwords in %s: the password is not saved.\n",
                             kirva::monitor::PasswordKeyFile().c_str());
        return false;
    }
    stored = std::move(*sealed);
    return true;
}

std::string OpenPassword(const std::string& stored, const std::string& legacyKey, bool* legacy)
{
    if (legacy)
        *legacy = false;
    if (stored.empty())
        return {};
    if (auto plain = kirva::monitor::OpenSealedSecret(stored))
        return *plain;
    if (kirva::monitor::LooksSealed(stored)) {
        // Sealed with another key, or damaged: no password rather than garbage.
        CKirvaRunTime::Error(L"A stored password cannot be opened with the key in %s.\n",
                             kirva::monitor::PasswordKeyFile().c_str());
        return {};
    }
    if (legacy)
        *legacy = true;
    std::string bytes = stored;
    DecryptPassword(legacyKey, bytes);
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    return bytes;
}
