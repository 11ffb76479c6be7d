// The document's scanner connection over the scanner adaptor: the adaptor
// class created by its class id, its three interfaces, and an ISubscriber2
// sink on its connection point that passes each notification on.
#pragma once

#include "desktop/ScannerPort.h"

namespace kirva::desktop {

class AdaptorScannerFactory final : public IScannerFactory
{
public:
    ScannerCreation Create() override;
};

}  // namespace kirva::desktop
