#include "common/transform/KryptIo.h"

#include "common/crypt/CCrypto.h"
#include "common/transform/GZIo.h"

namespace {
bool Encipher(CDynBinBuffer& buffer, bool encrypt) { return kirva::crypt::CCrypto().process(buffer, encrypt); }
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
