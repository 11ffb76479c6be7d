// The Global Interface Table: interfaces registered under a cookie so any
// thread of the process can fetch them again.
#pragma once

#include "platform/com/Unknown.h"

struct IGlobalInterfaceTable : IUnknown
{
    static constexpr IID iid = kirva::com::GuidLiteral("{00000146-0000-0000-C000-000000000046}");
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) = 0;
};
constexpr IID IID_IGlobalInterfaceTable = IGlobalInterfaceTable::iid;
constexpr CLSID CLSID_StdGlobalInterfaceTable = kirva::com::GuidLiteral("{00000323-0000-0000-C000-000000000046}");

namespace kirva::com {
// The class object of CLSID_StdGlobalInterfaceTable (one table per process).
ComPtr<IUnknown> GlobalInterfaceTableClassObject();
}  // namespace kirva::com
