// Stored passwords. Every password is written sealed with the user's key
// (monitor/shared/KeyProvider.h); the older encoding, every byte combined with
// a key text that repeats from its start, is only read, so that values saved
// by earlier versions load and are saved sealed next time.
#pragma once

#include <string>

// The key text of the older encoding (empty unless the program sets one).
void SetPasswordKey(const std::string& key);
std::string PasswordKey();

// The older encoding: the same call encodes and decodes; with an empty key the
// bytes pass unchanged.
void EncryptPassword(const std::string& key, std::string& bytes);
void DecryptPassword(const std::string& key, std::string& bytes);

// The stored bytes of a plain password: empty for an empty password; false
// (with an error record, and nothing stored) when no key is available.
bool SealPassword(const std::string& plain, std::string& stored);

// The plain password of stored bytes: the sealed form, or else the older
// encoding with `legacyKey`, cut at its first zero byte. `legacy` tells which.
std::string OpenPassword(const std::string& stored, const std::string& legacyKey, bool* legacy = nullptr);
