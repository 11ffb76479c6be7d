// Links in their "lp1" form, as the link pipe keeps them on disk and hands
// them back: the master's summary read in place, then the whole link with
// its URIs, written again.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "fuzz/FuzzSupport.h"
#include "scanner/record/LinkProperty.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = CKirvaRunTime::StartRuntime(L"KirvaLinkFuzz", L"server");
    (void)started;
    CDynBinBuffer buffer;
    buffer.append(data, static_cast<DWORD>(size));
    LinkProperty::Summary summary;
    LinkProperty::ReadSummary(buffer, summary);
    LinkProperty link;
    link.readBinary(buffer);
    link.toString();
    link.key();
    CDynBinBuffer again;
    link.writeBinary(again);
    return 0;
}
