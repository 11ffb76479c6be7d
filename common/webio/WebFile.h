// CWebFile: a byte buffer that fills itself with the body of one URI over the
// web I/O, trying again after failures and following redirects.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/WinTypes.h"

class CUri;

class CWebFile : public CDynBinBuffer
{
public:
    explicit CWebFile(DWORD initialCapacity = 0) : CDynBinBuffer(initialCapacity) {}

    // True when a body was read; failures give false and E_FAIL in result.
    bool readFromWeb(const CUri& uri, HRESULT& result, int attempts, int redirects, bool useGet);
};
