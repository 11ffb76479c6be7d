// The XMLEmitter library: an in-process server of one class. The runtime has
// no apartments: a thread that joined it before (in any mode) is simply
// counted once more.
#include "common/runtime/InprocModule.h"
#include "xmltransform/XMLEmitter.h"

namespace {
constexpr kirva::com::InprocClass kEmitterClass{
    xmlemitter_identity::kClassId, L"XMLEmitter Class", xmlemitter_identity::kProgId,
    xmlemitter_identity::kVersionIndependentProgId, L"Both", xmlemitter_identity::kTypeLib,
    L"XMLEmitter 1.0 Type Library"};
}  // namespace

KIRVA_INPROC_SERVER(CXMLEmitter, kEmitterClass, COINIT_MULTITHREADED, L"Software\\KIRVA Software Inc.\\XMLEmitter",
                    L"server")
