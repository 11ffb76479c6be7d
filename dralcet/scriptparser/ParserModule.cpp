// The KirvaScriptParser library: an in-process server of the one class Parser.
#include "common/runtime/InprocModule.h"
#include "dralcet/scriptparser/Parser.h"

namespace {
constexpr kirva::com::InprocClass kParserClass{scriptparser_identity::kClassId,
                                               scriptparser_identity::kDescription,
                                               scriptparser_identity::kProgId,
                                               scriptparser_identity::kVersionIndependentProgId,
                                               L"Apartment",
                                               scriptparser_identity::kTypeLib,
                                               scriptparser_identity::kTypeLibName,
                                               scriptparser_identity::kTypeLibVersion};
}  // namespace

KIRVA_INPROC_SERVER(CParser, kParserClass, COINIT_APARTMENTTHREADED, scriptparser_identity::kRuntimeKey, L"service")
