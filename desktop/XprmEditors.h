// The program's scan-parameters editor: the registered "Xparam.Xprm_vt"
// object, made through the object runtime for each edit.
#pragma once

#include "desktop/ScanParamsEditing.h"

namespace kirva::desktop {

class XprmEditorFactory final : public IXprmFactory
{
public:
    HRESULT Create(std::unique_ptr<IXprm2>& editor) override;
};

}  // namespace kirva::desktop
