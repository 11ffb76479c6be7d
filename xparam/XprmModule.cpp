// The KirvaScanParms library: an in-process server of the Xprm class, whose
// sheet runs in the host's Qt application.
#include "common/runtime/InprocModule.h"
#include "xparam/Xprm.h"
#include "xparam/XparamApp.h"
#include "xparam/ui/SheetWidgets.h"

namespace {

class CXprmInHost final : public xparam::CXprm
{
public:
    CXprmInHost() : CXprm(&xparam::ui::RunSheetModal) {}
};

constexpr kirva::com::InprocClass kXprmClass{xprm_identity::kClassId,
                                             xprm_identity::kDescription,
                                             xprm_identity::kProgId,
                                             xprm_identity::kVersionIndependentProgId,
                                             L"Apartment",
                                             xprm_identity::kTypeLib,
                                             xprm_identity::kTypeLibName,
                                             xprm_identity::kTypeLibVersion};

}  // namespace

KIRVA_INPROC_SERVER(CXprmInHost, kXprmClass, COINIT_APARTMENTTHREADED, xparam::kRuntimeKey, L"desktop")
