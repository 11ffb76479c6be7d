// A client that creates an engine object, advises a sink, starts a scan,
// says "ready" and waits to be killed.
#include "../EngineSink.h"

#include "platform/com/Com.h"

#include <unistd.h>

#include <cstdio>

int main()
{
    using namespace kirva::com;
    ComPtr<IKIRVAScriptable> engine;
    if (FAILED(CreateInstance(engine_identity::kClassId, CLSCTX_LOCAL_SERVER, engine)))
        return 1;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    const auto sink = MakeComObject<EngineSink>();
    if (FAILED(engine.as(container)) || FAILED(container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put())) ||
        FAILED(point->Advise(sink.get(), &cookie)) || FAILED(engine->Start(L"http://localhost/", 1, &ok)))
        return 2;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
