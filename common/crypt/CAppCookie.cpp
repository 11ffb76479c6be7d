#include "common/crypt/CAppCookie.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <keyutils.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kKeyType = "user";
// Possessor and owner only: group and others can neither see nor read it.
constexpr key_perm_t kOwnerOnly = KEY_POS_ALL | KEY_USR_ALL;

}  // namespace

CAppCookie::CAppCookie(const CStdStr& name, std::uint32_t recordSize, bool encrypted)
    : m_name(name), m_recordSize(recordSize), m_encrypted(encrypted)
{
}

CAppCookie::~CAppCookie() = default;

bool CAppCookie::write(const void* record) const
{
    std::string payload;
    if (m_encrypted) {
        const std::uint32_t length = m_recordSize;
        payload.append(reinterpret_cast<const char*>(&length), sizeof length);
    }
    payload.append(static_cast<const char*>(record), m_recordSize);
    const std::string description = kirva::WideToUtf8(m_name);
    const key_serial_t key =
        add_key(kKeyType, description.c_str(), payload.data(), payload.size(), KEY_SPEC_USER_KEYRING);
    OPENSSL_cleanse(payload.data(), payload.size());
    if (key < 0 || keyctl_setperm(key, kOwnerOnly) < 0) {
        CKirvaRunTime::Error(L"CAppCookie failed to store %s\n%s", m_name, CKirvaRunTime::ErrorText(errno));
        return false;
    }
    return true;
}

bool CAppCookie::read(void* record) const
{
    const std::string description = kirva::WideToUtf8(m_name);
    const key_serial_t key = keyctl_search(KEY_SPEC_USER_KEYRING, kKeyType, description.c_str(), 0);
    if (key < 0)
        return false;
    void* stored = nullptr;
    const long size = keyctl_read_alloc(key, &stored);
    if (size < 0)
        return false;
    const char* data = static_cast<const char*>(stored);
    std::size_t available = static_cast<std::size_t>(size);
    bool whole = true;
    if (m_encrypted) {
        std::uint32_t length = 0;
        whole = available >= sizeof length;
        if (whole) {
            std::memcpy(&length, data, sizeof length);
            whole = length <= available - sizeof length;
            data += sizeof length;
            available = length;
        }
    }
    whole = whole && available >= m_recordSize;
    if (whole)
        std::memcpy(record, data, m_recordSize);
    OPENSSL_cleanse(stored, static_cast<std::size_t>(size));
    std::free(stored);
    return whole;
}
