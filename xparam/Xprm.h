// The Xprm object: each call builds, runs and destroys its own "Scan
// Parameters" sheet; the object keeps nothing between calls.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/ErrorInfo.h"
#include "xparam/XprmInterfaces.h"

#include <functional>

namespace xparam {

class XparamDlg;

// Runs a built sheet modally and answers its result (-1 when no window can be
// shown). The library runs it in the host's Qt application; tests script it.
using SheetRunner = std::function<int(XparamDlg& sheet)>;

class CXprm : public kirva::com::ComObject<kirva::com::NoLateBinding<IXprm2>, IConnectionPointContainer,
                                             ISupportErrorInfo>
{
public:
    explicit CXprm(SheetRunner runner);

    HRESULT GetXParams(INT nWathParams, BSTR* bstrXparams, INT* pnOperations) override;
    HRESULT GetXParams2(INT nWathParams, BSTR* bstrXparams, INT* pnOperations, BSTR* bstrSelectedPage) override;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    kirva::com::ModuleLockHolder m_moduleLock;
    kirva::com::ConnectionPoint m_events{*this, xprm_identity::kEventsIid};
    SheetRunner m_runner;
};

}  // namespace xparam
