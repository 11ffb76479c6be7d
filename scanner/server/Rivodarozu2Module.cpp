#include "scanner/server/Rivodarozu2Module.h"

#include "common/runtime/kirvathreads.h"
#include "platform/com/Com.h"

CRivodarozu2Module::CRivodarozu2Module() : m_mainThread(CurrentThreadId())
{
    m_initFailed = FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

HRESULT CRivodarozu2Module::GetGIT(IGlobalInterfaceTable** table)
{
    return CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IGlobalInterfaceTable::iid,
                            reinterpret_cast<void**>(table));
}

CRivodarozu2Module& EngineModule()
{
    // Never destroyed: Terminate ends the process from a pool thread while the
    // main thread still waits in the module's loop.
    static CRivodarozu2Module* module = new CRivodarozu2Module;
    return *module;
}
