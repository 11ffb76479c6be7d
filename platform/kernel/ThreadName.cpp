#include "platform/kernel/ThreadName.h"

#include "platform/core/TextConv.h"

#include <pthread.h>

namespace kirva::kernel {

void SetCurrentThreadName(const std::wstring& name)
{
    std::string narrow = WideToUtf8(name);
    if (narrow.size() > 15) {
        std::size_t cut = 15;
        while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80)
            --cut;  // never split a character
        narrow.resize(cut);
    }
    ::pthread_setname_np(::pthread_self(), narrow.c_str());
}

std::wstring CurrentThreadName()
{
    char buf[16] = {};
    if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) != 0)
        return std::wstring();
    return AnsiToWide(buf);
}

}  // namespace kirva::kernel
