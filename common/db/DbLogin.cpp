#include "common/db/DbLogin.h"

#include "common/crypt/CAppCookie.h"
#include "common/crypt/CCrypto.h"
#include "platform/core/TextConv.h"

#include <atomic>
#include <openssl/crypto.h>

namespace kvtdb {
namespace {
std::atomic<bool> registryLogin{false};
LoginStore& Store()
{
    static LoginStore store = DefaultLoginStore();
    return store;
}

const CAppCookie& Cookie()
{
    static const CAppCookie cookie(kAppCookieName, kAppCookieRecordSize, true);
    return cookie;
}

bool Decipher(const std::vector<BYTE>& blob, std::wstring& plain)
{
    std::vector<BYTE> bytes = blob;
    kirva::crypt::CCrypto crypto;
    if (bytes.empty() || bytes.size() % 2 || !crypto.init() || !crypto.processBytes(bytes, false))
        return false;
    plain = kirva::Utf16LEToWide(bytes.data(), bytes.size());
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return true;
}
}  // namespace

LoginStore DefaultLoginStore()
{
    LoginStore store;
    store.readCookie = [](DbLogin& login) { return Cookie().read(&login); };
    store.writeCookie = [](const DbLogin& login) { Cookie().write(&login); };
    store.unprotect = Decipher;
    return store;
}

void SetLoginStore(const LoginStore& store)
{
    Store() = store;
}

void SetLoginText(char16_t (&field)[64], const std::wstring& text)
{
    const std::u16string units = kirva::WideToUtf16(kirva::Utf16Prefix(text, 63));
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(units.begin(), units.end(), field);
}

std::wstring LoginText(const char16_t (&field)[64])
{
    std::size_t n = 0;
    while (n < 64 && field[n])
        ++n;
    return kirva::Utf16ToWide(std::u16string_view(field, n));
}

void SetRegistryLoginMode(bool on)
{
    registryLogin = on;
}
bool RegistryLoginMode()
{
    return registryLogin;
}

bool ReadLoginCookie(DbLogin& login)
{
    return Store().readCookie && Store().readCookie(login);
}

void WriteLoginCookie(const DbLogin& login)
{
    if (Store().writeCookie)
        Store().writeCookie(login);
}

bool UnprotectRegistryValue(const std::vector<BYTE>& blob, std::wstring& plain)
{
    return Store().unprotect && Store().unprotect(blob, plain);
}

bool ProtectRegistryValue(const std::wstring& plain, std::vector<BYTE>& blob)
{
    const std::string bytes = kirva::WideToUtf16LE(plain);
    blob.assign(bytes.begin(), bytes.end());
    kirva::crypt::CCrypto crypto;
    return !blob.empty() && crypto.init() && crypto.processBytes(blob, true);
}

}  // namespace kvtdb
