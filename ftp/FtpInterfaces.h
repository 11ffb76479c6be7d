// The FTP module's COM identities and interfaces, as the desktop program, the
// scan-parameters sheet and the search compile against them. Both classes are
// in-process ("Apartment"); texts cross as BSTRs, memory handed back comes
// from CoTaskMemAlloc (see each method and platform/com/TaskMemory.h):
//   GetFile's content is one block for CoTaskMemFree; PutFiles' failed names
//   are *pSize BSTRs in one block for CoTaskMemFreeBstrs, each holding the
//   local path's 8-bit bytes one per character (BstrBytes gives them back).
// Besides the four exports, the library exports SetFtpUploadFailureHook
// (FtpUploadFailureHook below): a program with a window sets it to show
// failed uploads; without it a deployment shows nothing per file.
#pragma once

#include "platform/com/Automation.h"
#include "platform/com/Interface.h"
#include "platform/com/TaskMemory.h"

// Dual interface: dispatch ids 1 to 4 in this order.
#define KIRVA_IFTPFILEOPS(M)                                                                                  \
    M(GetFile,                                                                                                \
      (BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, LONG bPwdIsEncrypted, BSTR bstrProxy,          \
       BSTR bstrFileName, BYTE** byFileContent, LONG* pSize),                                                 \
      (bstrServer, bstrUserName, bstrPassword, bPwdIsEncrypted, bstrProxy, bstrFileName, byFileContent, pSize)) \
    M(PutFiles,                                                                                               \
      (BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, LONG bPwdIsEncrypted, BSTR bstrProxy,          \
       BSTR bstrFtpRoot, BSTR bstrScanRoot, LONG* pSize, BSTR* pFilenames, BSTR** pFailedFiles),              \
      (bstrServer, bstrUserName, bstrPassword, bPwdIsEncrypted, bstrProxy, bstrFtpRoot, bstrScanRoot, pSize,  \
       pFilenames, pFailedFiles))                                                                             \
    M(SetFtpPassivity, (LONG bIsNonePassive), (bIsNonePassive))                                               \
    M(PutBufferToFile,                                                                                        \
      (BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, LONG bPwdIsEncrypted, BSTR bstrProxy,          \
       BSTR bstrBuffer, BSTR bstrRemoteFilePath),                                                             \
      (bstrServer, bstrUserName, bstrPassword, bPwdIsEncrypted, bstrProxy, bstrBuffer, bstrRemoteFilePath))
KIRVA_INTERFACE(IFTPFileOps, IDispatch, "{F34C7B77-AB9A-4D56-9A1B-43F6915CB339}", KIRVA_IFTPFILEOPS);

// Not dispatch-based: three methods after those of IUnknown.
#define KIRVA_IFTPINFO(M)                                                                                     \
    M(ShowBrowseDialog, (BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, BSTR* bstrStartingPath),     \
      (bstrServer, bstrUserName, bstrPassword, bstrStartingPath))                                             \
    M(SetInitialFtpInfo, (BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, BSTR bstrStartingPath),     \
      (bstrServer, bstrUserName, bstrPassword, bstrStartingPath))                                             \
    M(ShowFtpInfoDialog,                                                                                      \
      (BSTR * bstrServer, BSTR* bstrUserName, BSTR* bstrPassword, BSTR* bstrStartingPath),                    \
      (bstrServer, bstrUserName, bstrPassword, bstrStartingPath))
KIRVA_INTERFACE(IFTPInfo, IUnknown, "{70076A0D-157F-48A4-8EB1-6245C9A1ED01}", KIRVA_IFTPINFO);

namespace ftp_identity {
constexpr CLSID kFileOpsClassId = kirva::com::GuidLiteral("{DE9A635D-1018-45E8-A5AA-8A2764DF6F4D}");
inline constexpr const wchar_t* kFileOpsProgId = L"KSFtpInfo.FTPFileOps.1";
inline constexpr const wchar_t* kFileOpsVersionIndependentProgId = L"KSFtpInfo.FTPFileOps";
constexpr CLSID kInfoClassId = kirva::com::GuidLiteral("{91E7AAB1-3EDF-4D34-B2FD-B4528840EBE6}");
inline constexpr const wchar_t* kInfoProgId = L"KSFtpInfo.FTPInfo.1";
inline constexpr const wchar_t* kInfoVersionIndependentProgId = L"KSFtpInfo.FTPInfo";
inline constexpr const wchar_t* kFileOpsDescription = L"FTPFileOps Class";
inline constexpr const wchar_t* kInfoDescription = L"FTPInfo Class";
constexpr GUID kTypeLib = kirva::com::GuidLiteral("{062F9B8E-13E6-43A2-8912-17C4A6B8118B}");  // KSFTPINFOLib
inline constexpr const wchar_t* kTypeLibName = L"KSFtpInfo 1.0 Type Library";
inline constexpr const wchar_t* kRuntimeKey = L"Software\\KIRVA Software Inc.\\FTPInfo";
inline constexpr const char* kVersion = "7.0.85";
}  // namespace ftp_identity

// The FATAL record's text of each failed upload, with the context given.
using FtpUploadFailureHook = void (*)(void* context, const wchar_t* text);
using SetFtpUploadFailureHookFn = void (*)(FtpUploadFailureHook hook, void* context);
