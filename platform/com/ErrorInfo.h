// ISupportErrorInfo: whether an interface of an object gives rich error
// information (no error objects cross the runtime; callers use the HRESULT).
#pragma once

#include "platform/com/Interface.h"

#define KIRVA_ISUPPORTERRORINFO(M) M(InterfaceSupportsErrorInfo, (REFIID iid), (iid))
KIRVA_REMOTE_INTERFACE(ISupportErrorInfo, IUnknown, "{DF0B3D60-548F-101B-8E65-08002B2BD119}", KIRVA_ISUPPORTERRORINFO);
