// The encoding of stored passwords: every byte combined with the key text,
// which repeats from its start. The same call encodes and decodes. The key is
// a setting of the program (empty unless the program sets one); with an empty
// key the bytes pass unchanged.
#pragma once

#include <string>

void SetPasswordKey(const std::string& key);
std::string PasswordKey();

void EncryptPassword(const std::string& key, std::string& bytes);
void DecryptPassword(const std::string& key, std::string& bytes);
