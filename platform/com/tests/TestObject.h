// The object both test servers offer.
#pragma once

#include "TestInterfaces.h"

#include "platform/com/ComObject.h"

#include <atomic>

class CTestObject final : public kirva::com::ComObject<ITestServer, IConnectionPointContainer, IExternalConnection>
{
public:
    CTestObject() : m_point(*this, ITestSink::iid) {}

    HRESULT Echo(const BSTR& text, BSTR* echoed) override;
    HRESULT Add(LONG a, LONG b, LONG* sum) override;
    HRESULT Scalars(double x, bool flag, VARIANT_BOOL vb, ULONGLONG big, double* half, VARIANT_BOOL* negated,
                    ULONGLONG* next) override;
    HRESULT Split(const BSTR& text, SafeArray<BSTR>* parts) override;
    HRESULT Join(const SafeArray<BSTR>& parts, const wchar_t* separator, BSTR* joined) override;
    HRESULT Transform(const TestRecord& in, TestRecord* out) override;
    HRESULT Describe(const VARIANT& value, VARIANT* copy, BSTR* kind) override;
    HRESULT Fail(HRESULT code, BSTR* text) override;
    HRESULT Wait(DWORD milliseconds) override;
    HRESULT GetProcessId(DWORD* pid) override;
    HRESULT CountLocks(LONG* count) override;
    HRESULT CountConnections(LONG* count) override;
    HRESULT FireFromThreads(LONG threads, LONG eventsPerThread) override;
    HRESULT CallBack(ITestSink* sink, const BSTR& text) override;
    HRESULT GetSelf(ITestServer** self) override;
    HRESULT IsSelf(ITestServer* other, VARIANT_BOOL* same) override;
    HRESULT Measure(const BSTR& text, LONG* length) override;
    HRESULT Produce(LONG length, BSTR* text) override;
    HRESULT Reverse(const SafeArray<LONG>& numbers, SafeArray<LONG>* reversed) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    DWORD AddConnection(DWORD type, DWORD) override { return type == EXTCONN_STRONG ? ++m_connections : 0; }
    DWORD ReleaseConnection(DWORD type, DWORD, BOOL) override { return type == EXTCONN_STRONG ? --m_connections : 0; }

private:
    kirva::com::ModuleLockHolder m_moduleLock;
    kirva::com::ConnectionPoint m_point;
    std::atomic<DWORD> m_connections{0};
};
