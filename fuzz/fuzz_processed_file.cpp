// Processed files (compressed, enciphered, both) as found on disk: each
// family member opens the input for reading and reads it to the end.
#include "common/runtime/KirvaRunTime.h"
#include "common/transform/GZIo.h"
#include "common/transform/KryptIo.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/TextConv.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CStdStr path = kirva::AnsiToWide(kirva::fuzz::InputFile(data, size, "input.prvt"));
    std::unique_ptr<CProcessedFileIO> readers[] = {std::make_unique<CGZIo>(), std::make_unique<CKryptIo>(),
                                                   std::make_unique<CGZKryptIo>()};
    for (auto& reader : readers) {
        try {
            if (!reader->fopen_(path.c_str(), L"rb"))
                continue;
        } catch (const CKirvaRunTime::CRuntimeException&) {
            // An empty file, or one of the reader's marker that does not decode, is refused.
            continue;
        }
        char buffer[4096];
        while (reader->fread_(buffer, 1, sizeof buffer) == sizeof buffer) {
        }
        reader->fclose_();
    }
    return 0;
}
