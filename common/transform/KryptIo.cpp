#include "common/transform/KryptIo.h"

#include "common/crypt/CCrypto.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/transform/GZIo.h"

namespace {
// One cipher object per call: the key stream starts afresh for every file.
bool Encipher(CDynBinBuffer& buffer, bool encrypt)
{
    if (buffer.size() == 0)
        return false;
    try {
        return kirva::crypt::CCrypto().process(buffer, encrypt);
    } catch (...) {
        CKirvaRunTime::Error(encrypt ? L"__KIRVA_Encrypt threw an exception and aborted the operation."
                                     : L"__KIRVA_Decrypt threw an exception and aborted the operation.");
        return false;
    }
}
}  // namespace

CKryptIo::~CKryptIo()
{
    if (isOpen())
        fclose_();
}

bool CKryptIo::encode(CDynBinBuffer& buffer) { return Encipher(buffer, true); }

bool CKryptIo::decode(CDynBinBuffer& buffer) { return Encipher(buffer, false); }

CGZKryptIo::~CGZKryptIo()
{
    if (isOpen())
        fclose_();
}

bool CGZKryptIo::encode(CDynBinBuffer& buffer) { return GZCompressBuffer(buffer) && Encipher(buffer, true); }

bool CGZKryptIo::decode(CDynBinBuffer& buffer)
{
    return Encipher(buffer, false) && GZUncompressBuffer(buffer, header().plainSize);
}
