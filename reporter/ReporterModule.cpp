// The KirvaReporter library: an in-process server of the Reporter class.
#include "common/runtime/InprocModule.h"
#include "reporter/Reporter.h"
#ifdef KIRVA_REPORTER_DIALOGS
#include "reporter/ui/ReportDialogWidgets.h"
#endif

namespace {
constexpr kirva::com::InprocClass kReporterClass{
    reporter_identity::kClassId, reporter_identity::kDescription, reporter_identity::kProgId,
    reporter_identity::kVersionIndependentProgId, L"Apartment", reporter_identity::kTypeLib,
    L"KirvaReporter 1.0 Type Library"};
#ifdef KIRVA_REPORTER_DIALOGS
const bool kDialogsRegistered = (CReporter::SetDialogUiFactory(&MakeQtReportDialogUi), true);
#endif
}  // namespace

KIRVA_INPROC_SERVER(CReporter, kReporterClass, COINIT_APARTMENTTHREADED,
                    L"Software\\KIRVA Software Inc.\\KirvaReporter", L"desktop")
