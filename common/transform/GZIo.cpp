#include "common/transform/GZIo.h"

#include "common/runtime/KirvaRunTime.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {
// deflate never expands by more than about 0.03 %, so a stream that claims
// more than this many plain bytes per stored byte is damaged or hostile.
constexpr unsigned long long kMaxRatio = 1032;
}  // namespace

bool GZCompressBuffer(CDynBinBuffer& buffer)
{
    try {
        const uLong size = buffer.size();
        uLongf room = std::max<uLong>(size / 2 * 3, ::compressBound(size));
        CDynBinBuffer packed(static_cast<DWORD>(room));
        if (::compress(packed.data(), &room, buffer.data(), size) != Z_OK)
            return false;
        packed.setSize(static_cast<DWORD>(room));
        buffer.swap(packed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool GZUncompressBuffer(CDynBinBuffer& buffer, std::int32_t plainSize)
{
    if (plainSize <= 0)
        return false;
    try {
        uLongf produced = static_cast<uLongf>(plainSize);
        bool done = produced <= buffer.size() * kMaxRatio + 64;
        CDynBinBuffer plain(done ? static_cast<DWORD>(produced) : 0);
        done = done && ::uncompress(plain.data(), &produced, buffer.data(), buffer.size()) == Z_OK;
        if (!done) {
            CKirvaRunTime::Error(L"CGZIo::process failed to uncompress a file.");
            return false;
        }
        plain.setSize(static_cast<DWORD>(produced));
        buffer.swap(plain);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

CGZIo::CGZIo(const wchar_t* path, const wchar_t* mode) { fopen_(path, mode); }

CGZIo::~CGZIo()
{
    if (isOpen())
        fclose_();
}

bool CGZIo::encode(CDynBinBuffer& buffer) { return GZCompressBuffer(buffer); }

bool CGZIo::decode(CDynBinBuffer& buffer) { return GZUncompressBuffer(buffer, header().plainSize); }
