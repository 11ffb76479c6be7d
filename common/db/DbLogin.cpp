#include "common/db/DbLogin.h"

#include "platform/core/TextConv.h"

#include <atomic>

namespace kvtdb {
namespace {
std::atomic<bool> registryLogin{false};
LoginStore& Store()
{
    static LoginStore store;
    return store;
}
}  // namespace

void SetLoginStore(const LoginStore& store) { Store() = store; }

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

void SetRegistryLoginMode(bool on) { registryLogin = on; }
bool RegistryLoginMode() { return registryLogin; }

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

}  // namespace kvtdb
