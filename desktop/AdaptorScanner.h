// The document's scanner connection over the scanner adaptor: the adaptor
// class created by its class id, its three interfaces, and an ISubscriber2
// sink on its connection point that passes each notification on.
#pragma once

#include "desktop/ScannerPort.h"
#include "platform/com/Com.h"
#include "reporter/ReporterInterfaces.h"

namespace kirva::desktop {

// The document's report generator over a reporter object.
std::unique_ptr<IReportGenerator> BindReportGenerator(kirva::com::ComPtr<IReporter> reporter);

class AdaptorScannerFactory final : public IScannerFactory
{
public:
    ScannerCreation Create() override;
};

}  // namespace kirva::desktop
