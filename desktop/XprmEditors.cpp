#include "desktop/XprmEditors.h"

#include "platform/com/Com.h"
#include "xparam/XprmInterfaces.h"

namespace kirva::desktop {

namespace {

// The object's interface behind the document's port.
class ComEditor final : public IXprm2
{
public:
    explicit ComEditor(kirva::com::ComPtr<::IXprm2> object) : m_object(std::move(object)) {}
    HRESULT GetXParams2(int flags, std::wstring& settingsXml, int& operation, const std::wstring& selectedPage) override
    {
        BSTR document = settingsXml;
        BSTR page = selectedPage;
        INT result = operation;
        const HRESULT hr = m_object->GetXParams2(flags, &document, &result, &page);
        if (FAILED(hr))
            return hr;
        operation = result;
        if (result == kXpOk || result == kXpOkAndStart)
            settingsXml = std::move(document);
        return hr;
    }

private:
    kirva::com::ComPtr<::IXprm2> m_object;
};

}  // namespace

HRESULT XprmEditorFactory::Create(std::unique_ptr<IXprm2>& editor)
{
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(xprm_identity::kVersionIndependentProgId, &clsid);
    if (FAILED(hr))
        return hr;
    kirva::com::ComPtr<::IXprm2> object;
    hr = kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, object);
    if (FAILED(hr))
        return hr;
    editor = std::make_unique<ComEditor>(std::move(object));
    return S_OK;
}

}  // namespace kirva::desktop
