// The interfaces of the test servers: one method per kind of parameter the
// runtime carries, and a dual sink.
#pragma once

#include "platform/com/ConnectionPoint.h"

#include <array>

struct TestChild
{
    BSTR uri;
    LONG status = 0;
    KIRVA_RECORD(uri, status)
    bool operator==(const TestChild&) const = default;
};

struct TestRecord
{
    LONG id = 0;
    BSTR name;
    double weight = 0;
    bool flag = false;
    SafeArray<BSTR> tags;
    std::vector<TestChild> children;
    std::array<LONG, 3> counts{};
    KIRVA_RECORD(id, name, weight, flag, tags, children, counts)
    bool operator==(const TestRecord&) const = default;
};

#define KIRVA_ITESTSINK(M) M(OnEvent, (const BSTR& text), (text))
KIRVA_REMOTE_INTERFACE(ITestSink, IDispatch, "{3B0F5A2E-91C4-4D7B-A8E6-5C2D9F1B7A40}", KIRVA_ITESTSINK);

struct ITestServer;
#define KIRVA_ITESTSERVER(M)                                                                                 \
    M(Echo, (const BSTR& text, BSTR* echoed), (text, echoed))                                               \
    M(Add, (LONG a, LONG b, LONG* sum), (a, b, sum))                                                         \
    M(Scalars,                                                                                               \
      (double x, bool flag, VARIANT_BOOL vb, ULONGLONG big, double* half, VARIANT_BOOL* negated,            \
       ULONGLONG* next),                                                                                     \
      (x, flag, vb, big, half, negated, next))                                                               \
    M(Split, (const BSTR& text, SafeArray<BSTR>* parts), (text, parts))                                      \
    M(Join, (const SafeArray<BSTR>& parts, const wchar_t* separator, BSTR* joined), (parts, separator, joined)) \
    M(Transform, (const TestRecord& in, TestRecord* out), (in, out))                                         \
    M(Describe, (const VARIANT& value, VARIANT* copy, BSTR* kind), (value, copy, kind))                      \
    M(Fail, (HRESULT code, BSTR* text), (code, text))                                                        \
    M(Wait, (DWORD milliseconds), (milliseconds))                                                            \
    M(GetProcessId, (DWORD * pid), (pid))                                                                    \
    M(CountLocks, (LONG * count), (count))                                                                   \
    M(CountConnections, (LONG * count), (count))                                                             \
    M(FireFromThreads, (LONG threads, LONG eventsPerThread), (threads, eventsPerThread))                    \
    M(CallBack, (ITestSink * sink, const BSTR& text), (sink, text))                                          \
    M(GetSelf, (ITestServer * *self), (self))                                                                \
    M(IsSelf, (ITestServer * other, VARIANT_BOOL* same), (other, same))                                      \
    M(Measure, (const BSTR& text, LONG* length), (text, length))                                             \
    M(Produce, (LONG length, BSTR* text), (length, text))                                                    \
    M(Reverse, (const SafeArray<LONG>& numbers, SafeArray<LONG>* reversed), (numbers, reversed))
KIRVA_REMOTE_INTERFACE(ITestServer, IUnknown, "{D5C1E7A3-2F48-4B9E-8C61-0A7F3E5B9D12}", KIRVA_ITESTSERVER);

constexpr CLSID CLSID_TestInproc = kirva::com::GuidLiteral("{8E4A6C21-5B3F-4E7D-9A12-C6F0B8D4E351}");
constexpr CLSID CLSID_TestLocal = kirva::com::GuidLiteral("{2A7D9F04-6C1E-4B8A-B3F5-91E0C7D2A6B8}");
