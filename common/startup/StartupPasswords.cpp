#include "common/startup/StartupPasswords.h"

#include "common/crypt/CCrypto.h"
#include "common/runtime/KirvaRunTime.h"

namespace kirva::startup {
namespace {

constexpr wchar_t kPrefix[] = L"UCPSD_FU";
constexpr std::size_t kPrefixLength = 8;

}  // namespace

CStdStr EncodePassword(const CStdStr& password)
{
    if (password.empty())
        return {};
    crypt::CCrypto cipher;
    CStdStr hex;
    if (!KIRVA_VERIFY(cipher.encryptString(password, hex) && !hex.empty()))
        return {};
    return kPrefix + hex;
}

CStdStr DecodePassword(const CStdStr& stored)
{
    if (stored.compare(0, kPrefixLength, kPrefix) != 0)
        return stored;
    crypt::CCrypto cipher;
    CStdStr password;
    if (!KIRVA_VERIFY(cipher.decryptString(stored.substr(kPrefixLength), password)))
        return {};
    return password;
}

}  // namespace kirva::startup
