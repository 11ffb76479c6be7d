// The controller object that the outside test tool's driver creates: nine
// calls in three groups (a whole site, a site comparison, a single page), each
// answering its outcome in lExitCode and always S_OK.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"

#define KIRVA_IAUTOMATESITEPROBE(M)                                                                               \
    M(AnalyzeSiteRecord, (const BSTR& bstrXPRMPath, LONG* lExitCode), (bstrXPRMPath, lExitCode))                 \
    M(AnalyzeSitePlayBack,                                                                                        \
      (const BSTR& bstrXPRMPath, const BSTR& bstrScanSiteMapPath, const BSTR& bstrDefectLogFile, LONG* lExitCode), \
      (bstrXPRMPath, bstrScanSiteMapPath, bstrDefectLogFile, lExitCode))                                          \
    M(AnalyzeSiteOpen, (const BSTR& bstrScanSiteMapPath, LONG* lExitCode), (bstrScanSiteMapPath, lExitCode))     \
    M(CSRecord, (const BSTR& bstrBaseLineSiteMap, const BSTR& bstrComparisonXPRM, LONG* lExitCode),              \
      (bstrBaseLineSiteMap, bstrComparisonXPRM, lExitCode))                                                       \
    M(CSPlayBack,                                                                                                 \
      (const BSTR& bstrBaseLineSiteMap, const BSTR& bstrComparionXPRM, const BSTR& bstrResultSiteMap,            \
       const BSTR& bstrReportPath, LONG* lExitCode),                                                              \
      (bstrBaseLineSiteMap, bstrComparionXPRM, bstrResultSiteMap, bstrReportPath, lExitCode))                     \
    M(CSOpen, (const BSTR& bstrBaseLineSiteMap, const BSTR& bstrResultSiteMap, LONG* lExitCode),                 \
      (bstrBaseLineSiteMap, bstrResultSiteMap, lExitCode))                                                        \
    M(WebPageRecord, (const BSTR& bstrURL, const BSTR& bstrSiteXPRM, LONG* lExitCode),                           \
      (bstrURL, bstrSiteXPRM, lExitCode))                                                                         \
    M(WebPagePlayBack, (const BSTR& bstrSiteXPRM, const BSTR& bstrResultingSiteMap, LONG* lExitCode),            \
      (bstrSiteXPRM, bstrResultingSiteMap, lExitCode))                                                            \
    M(WebPageOpen, (const BSTR& bstrResultingSiteMap, LONG* lExitCode), (bstrResultingSiteMap, lExitCode))
KIRVA_INTERFACE(IAutomateSiteProbe, IDispatch, "{91D169A6-9DF9-4732-BF22-D2EE7BF6AD2F}", KIRVA_IAUTOMATESITEPROBE);

namespace siteprobe_identity {
constexpr CLSID kClassId = kirva::com::GuidLiteral("{0633AFF8-61FE-4D0D-AE32-CA9051E9EC24}");
constexpr GUID kTypeLib = kirva::com::GuidLiteral("{5D0CE21E-C4C5-4F2D-B504-512BA9C048D5}");
inline constexpr const wchar_t* kProgId = L"DunvaskController.AutomateSiteProbe.1";
inline constexpr const wchar_t* kVersionIndependentProgId = L"DunvaskController.AutomateSiteProbe";
inline constexpr const wchar_t* kDescription = L"AutomateSiteProbe Class";
inline constexpr const wchar_t* kTypeLibName = L"DUNVASKCONTROLLERLib 1.0 Type Library";
inline constexpr const wchar_t* kRuntimeKey = L"Software\\KIRVA Software Inc.\\DunvaskController";
}  // namespace siteprobe_identity
