// SetApplicationState alone, as the workers call it several times per page.
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/UnhandledExceptions.h"
#include "common/runtime/kirvathreads.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

std::unique_ptr<kirva::testing::TempHome> g_home;

void StartRunTime(const benchmark::State&)
{
    g_home = std::make_unique<kirva::testing::TempHome>();
    CKirvaRunTime::StartRuntime(L"KirvaAppStateBench", L"server");
}

void StopRunTime(const benchmark::State&)
{
    CKirvaRunTime::StopRuntime();
    g_home.reset();
}

void SetState(benchmark::State& state)
{
    CKirvaRunTime::SetThreadName(CurrentThreadId(), L"Worker");
    int id = 100;
    for (auto _ : state) {
        SetApplicationState(id, L"CWebIO::requestResource() - Getting connection");
        id = id == 107 ? 100 : id + 1;
    }
}

void TouchState(benchmark::State& state)
{
    for (auto _ : state)
        CrashState::touchThreadState(0);
}

}  // namespace

BENCHMARK(SetState)->Threads(1)->Threads(6)->UseRealTime()->Setup(StartRunTime)->Teardown(StopRunTime);
BENCHMARK(TouchState)->Threads(1)->Threads(6)->UseRealTime()->Setup(StartRunTime)->Teardown(StopRunTime);
