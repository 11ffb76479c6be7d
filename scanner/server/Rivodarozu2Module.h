// The module of the engine process: its lock count ends the process at zero
// (no idle delay), and it hands out the process's Global Interface Table.
#pragma once

#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/ServerModule.h"

class CRivodarozu2Module final : public kirva::com::CComServerModule
{
public:
    CRivodarozu2Module();
    // The table, created on first request; S_OK with a reference, or the failure.
    HRESULT GetGIT(IGlobalInterfaceTable** table);
    DWORD mainThreadId() const { return m_mainThread; }
    bool initFailed() const { return m_initFailed; }

private:
    DWORD m_mainThread;
    bool m_initFailed = false;
};

// The one module of the process.
CRivodarozu2Module& EngineModule();
