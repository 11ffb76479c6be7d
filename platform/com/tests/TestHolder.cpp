// A client that creates a test object, advises a sink, prints the server's
// process id and waits to be killed.
#include "RecordingSink.h"

#include "platform/com/Com.h"

#include <unistd.h>

#include <cstdio>

int main()
{
    using namespace kirva::com;
    ComPtr<ITestServer> server;
    if (FAILED(CreateInstance(CLSID_TestLocal, CLSCTX_LOCAL_SERVER, server)))
        return 1;
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0, pid = 0;
    const auto sink = MakeComObject<RecordingSink>();
    if (FAILED(server.as(container)) || FAILED(container->FindConnectionPoint(ITestSink::iid, point.put())) ||
        FAILED(point->Advise(sink.get(), &cookie)) || FAILED(server->GetProcessId(&pid)))
        return 2;
    std::printf("%u\n", pid);
    std::fflush(stdout);
    for (;;)
        ::pause();
}
