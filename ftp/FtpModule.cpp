// The KSFtpInfo library: an in-process server of FTPInfo and FTPFileOps, in
// that order, with one type library.
#include "common/runtime/InprocModule.h"
#include "ftp/FTPFileOps.h"
#include "ftp/FtpWininet.h"

namespace {
constexpr kirva::com::InprocClass kInfoClass{ftp_identity::kInfoClassId,
                                             ftp_identity::kInfoDescription,
                                             ftp_identity::kInfoProgId,
                                             ftp_identity::kInfoVersionIndependentProgId,
                                             L"Apartment",
                                             ftp_identity::kTypeLib,
                                             ftp_identity::kTypeLibName};
constexpr kirva::com::InprocClass kFileOpsClass{ftp_identity::kFileOpsClassId,
                                                ftp_identity::kFileOpsDescription,
                                                ftp_identity::kFileOpsProgId,
                                                ftp_identity::kFileOpsVersionIndependentProgId,
                                                L"Apartment",
                                                ftp_identity::kTypeLib,
                                                ftp_identity::kTypeLibName};
const kirva::com::ServedClass kObjectMap[] = {kirva::com::Serve<CFTPInfo>(kInfoClass),
                                              kirva::com::Serve<CFTPFileOps>(kFileOpsClass)};
}  // namespace

KIRVA_INPROC_SERVER_CLASSES(kObjectMap, COINIT_APARTMENTTHREADED, ftp_identity::kRuntimeKey, L"desktop")

KIRVA_COM_EXPORT void SetFtpUploadFailureHook(FtpUploadFailureHook hook, void* context)
{
    if (!hook)
        CFtpWininet::SetUploadFailureHook(nullptr);
    else
        CFtpWininet::SetUploadFailureHook([hook, context](const std::wstring& text) { hook(context, text.c_str()); });
}
