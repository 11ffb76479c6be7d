// Store files as found on disk (saved site maps, scan stores): opened, every
// key enumerated and read.
#include "common/diskstore/DiskStore.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/TextConv.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = kirva::fuzz::InputFile(data, size, "input.store");
    DiskStore store;
    if (store.open(kirva::AnsiToWide(path))) {
        std::vector<CStdStr> keys;
        store.beginEnumeration();
        CStdStr key;
        DWORD length = 0;
        while (store.nextKey(key, length))
            keys.push_back(key);
        for (const CStdStr& k : keys) {
            if (!store.getSize(k, length))
                continue;
            std::vector<unsigned char> buffer(length);
            store.read(k, buffer.data(), length);
        }
        store.close();
    }
    return 0;
}
