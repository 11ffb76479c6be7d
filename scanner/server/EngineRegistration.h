// What "RegServer" and "UnregServer" write and remove: the application id,
// the class with its ProgIDs and server path, and the type library entry.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

// Application id first, then the class and the type library.
HRESULT RegisterEngineServer(const CStdStr& executablePath);
// Class and type library first; the application id only when that succeeded.
HRESULT UnregisterEngineServer();
