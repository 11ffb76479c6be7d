#include "xparam/Xprm.h"

#include "common/db/ComponentPrefs.h"
#include "xparam/XparamDlg.h"

#include <new>

namespace xparam {

CXprm::CXprm(SheetRunner runner) : m_runner(std::move(runner)) {}

HRESULT CXprm::GetXParams(INT nWathParams, BSTR* bstrXparams, INT* pnOperations)
{
    BSTR none;
    return GetXParams2(nWathParams, bstrXparams, pnOperations, &none);
}

HRESULT CXprm::GetXParams2(INT nWathParams, BSTR* bstrXparams, INT* pnOperations, BSTR* bstrSelectedPage)
{
    if (!pnOperations)
        return E_POINTER;
    try {
        const std::wstring document = bstrXparams ? *bstrXparams : std::wstring();
        const std::wstring selected = bstrSelectedPage ? *bstrSelectedPage : std::wstring();
        if (nWathParams & xprm_flags::kNoDatabase)
            kvtprefs::setNoDatabase();
        XparamDlg sheet(document, nWathParams, selected);
        const int result = m_runner ? m_runner(sheet) : xprm_result::kNoWindow;
        *pnOperations = result;
        if ((result == xprm_result::kOk || result == xprm_result::kStart) && bstrXparams)
            *bstrXparams = sheet.document();
        return S_OK;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CXprm::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return kirva::com::EnumConnectionPointsOf({&m_events}, points);
}

HRESULT CXprm::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    return kirva::com::FindConnectionPointIn({&m_events}, iid, point);
}

HRESULT CXprm::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IXprm2::iid ? S_OK : S_FALSE; }

}  // namespace xparam
