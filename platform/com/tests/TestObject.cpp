#include "TestObject.h"

#include <unistd.h>

#include <thread>

using kirva::com::ComPtr;

HRESULT CTestObject::Echo(const BSTR& text, BSTR* echoed)
{
    if (!echoed)
        return E_POINTER;
    *echoed = text;
    return S_OK;
}

HRESULT CTestObject::Add(LONG a, LONG b, LONG* sum)
{
    if (!sum)
        return E_POINTER;
    *sum = a + b;
    return S_OK;
}

HRESULT CTestObject::Scalars(double x, bool flag, VARIANT_BOOL vb, ULONGLONG big, double* half, VARIANT_BOOL* negated,
                             ULONGLONG* next)
{
    if (!half || !negated || !next)
        return E_POINTER;
    *half = flag ? x / 2 : x;
    *negated = vb == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE;
    *next = big + 1;
    return S_OK;
}

HRESULT CTestObject::Split(const BSTR& text, SafeArray<BSTR>* parts)
{
    if (!parts)
        return E_POINTER;
    parts->clear();
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(L',', start);
        parts->push_back(text.substr(start, comma - start));
        if (comma == BSTR::npos)
            return S_OK;
        start = comma + 1;
    }
}

HRESULT CTestObject::Join(const SafeArray<BSTR>& parts, const wchar_t* separator, BSTR* joined)
{
    if (!joined)
        return E_POINTER;
    joined->clear();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i && separator)
            *joined += separator;
        *joined += parts[i];
    }
    return separator ? S_OK : S_FALSE;
}

HRESULT CTestObject::Transform(const TestRecord& in, TestRecord* out)
{
    if (!out)
        return E_POINTER;
    *out = in;
    out->id = in.id * 10;
    out->name = L"<" + in.name + L">";
    out->flag = !in.flag;
    out->tags.push_back(L"seen");
    for (auto& child : out->children)
        child.status += 1;
    out->counts[2] = static_cast<LONG>(in.children.size());
    return S_OK;
}

HRESULT CTestObject::Describe(const VARIANT& value, VARIANT* copy, BSTR* kind)
{
    if (!copy || !kind)
        return E_POINTER;
    *copy = value;
    *kind = std::to_wstring(value.vt());
    return S_OK;
}

HRESULT CTestObject::Fail(HRESULT code, BSTR* text)
{
    if (text)
        *text = L"failed";
    return code;
}

HRESULT CTestObject::Wait(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return S_OK;
}

HRESULT CTestObject::GetProcessId(DWORD* pid)
{
    if (!pid)
        return E_POINTER;
    *pid = static_cast<DWORD>(::getpid());
    return S_OK;
}

HRESULT CTestObject::CountLocks(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = kirva::com::ModuleLockCount();
    return S_OK;
}

HRESULT CTestObject::CountConnections(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<LONG>(m_connections.load());
    return S_OK;
}

HRESULT CTestObject::FireFromThreads(LONG threads, LONG eventsPerThread)
{
    std::vector<std::thread> workers;
    std::atomic<HRESULT> last{S_OK};
    for (LONG t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (LONG e = 0; e < eventsPerThread; ++e)
                for (const auto& sink : m_point.sinks<ITestSink>())
                    if (const HRESULT hr = sink->OnEvent(std::to_wstring(t) + L":" + std::to_wstring(e)); FAILED(hr))
                        last = hr;
        });
    for (auto& w : workers)
        w.join();
    return last;
}

HRESULT CTestObject::CallBack(ITestSink* sink, const BSTR& text)
{
    return sink ? sink->OnEvent(text) : E_POINTER;
}

HRESULT CTestObject::GetSelf(ITestServer** self)
{
    if (!self)
        return E_POINTER;
    AddRef();
    *self = this;
    return S_OK;
}

HRESULT CTestObject::IsSelf(ITestServer* other, VARIANT_BOOL* same)
{
    if (!same)
        return E_POINTER;
    *same = other == static_cast<ITestServer*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CTestObject::Measure(const BSTR& text, LONG* length)
{
    if (!length)
        return E_POINTER;
    *length = static_cast<LONG>(text.size());
    return S_OK;
}

HRESULT CTestObject::Produce(LONG length, BSTR* text)
{
    if (!text)
        return E_POINTER;
    if (length < 0)
        return E_INVALIDARG;
    text->assign(static_cast<std::size_t>(length), L'x');
    return S_OK;
}

HRESULT CTestObject::Reverse(const SafeArray<LONG>& numbers, SafeArray<LONG>* reversed)
{
    if (!reversed)
        return E_POINTER;
    reversed->assign(numbers.rbegin(), numbers.rend());
    return S_OK;
}

HRESULT CTestObject::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return kirva::com::EnumConnectionPointsOf({&m_point}, points);
}

HRESULT CTestObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    return kirva::com::FindConnectionPointIn({&m_point}, iid, point);
}
