// The scan-parameters editor's object identity and interface: IXprm2 shows the
// "Scan Parameters" sheet over a startup-parameters document.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"

// Operations after the seven of IDispatch, in their order (dispids 1 and 2).
#define KIRVA_IXPRM2(M)                                                                                        \
    M(GetXParams, (INT nWathParams, BSTR * bstrXparams, INT * pnOperations), (nWathParams, bstrXparams, pnOperations)) \
    M(GetXParams2, (INT nWathParams, BSTR * bstrXparams, INT * pnOperations, BSTR * bstrSelectedPage),         \
      (nWathParams, bstrXparams, pnOperations, bstrSelectedPage))
KIRVA_REMOTE_INTERFACE(IXprm2, IDispatch, "{26C15B8A-D941-4171-B61E-3B4699FFF010}", KIRVA_IXPRM2);

namespace xprm_identity {
constexpr CLSID kClassId = kirva::com::GuidLiteral("{FBC9240C-FA55-46C5-A84E-9868C3CB4E05}");
constexpr GUID kTypeLib = kirva::com::GuidLiteral("{B4CC4EBD-EC24-423B-A455-66D8FD5C6D8D}");
// The source interface: no methods, no event is ever raised.
constexpr IID kEventsIid = kirva::com::GuidLiteral("{070B35E9-CA9D-4D8B-8945-AB203B87CACE}");
constexpr const wchar_t* kProgId = L"Xparam.Xprm_vt.2";
constexpr const wchar_t* kVersionIndependentProgId = L"Xparam.Xprm_vt";
constexpr const wchar_t* kDescription = L"Xprm_vt Class";
constexpr const wchar_t* kTypeLibName = L"xparam 2.0 Type Library";
constexpr const wchar_t* kTypeLibVersion = L"2.0";
}  // namespace xprm_identity

// Bits of the flag word (nWathParams).
namespace xprm_flags {
constexpr int kHideShowAtStartup = 0x1;
constexpr int kHideStart = 0x2;
constexpr int kMeridalName = 0x4;
constexpr int kLockSite = 0x8;
constexpr int kSentrelPage = 0x10;
constexpr int kShowImport = 0x200;
constexpr int kNoDatabase = 0x800;
constexpr int kCorviskPage = 0x1000;
}  // namespace xprm_flags

// Results (pnOperations).
namespace xprm_result {
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kFailed = 3;
constexpr int kStart = 10;
constexpr int kNoWindow = -1;
}  // namespace xprm_result
