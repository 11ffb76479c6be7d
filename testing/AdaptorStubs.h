// Bases for test adaptors: every method of the adaptor's interfaces answers
// E_NOTIMPL, so a fake overrides only what its test asks of it.
#pragma once

#include "adaptor/AdaptorInterfaces.h"

namespace kirva::testing {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KIRVA_TEST_NOT_IMPLEMENTED(Name, Params, Args) \
    HRESULT Name Params override { return E_NOTIMPL; }
struct ScannerStub : IRivOdarozu2
{
    KIRVA_IRIVODAROZU2(KIRVA_TEST_NOT_IMPLEMENTED)
};
struct SiteManagerStub : ISite1Manager2
{
    KIRVA_ISITE1MANAGER2(KIRVA_TEST_NOT_IMPLEMENTED)
};
struct SiteModifiedStub : IWebSiteModified2
{
    KIRVA_IWEBSITEMODIFIED2(KIRVA_TEST_NOT_IMPLEMENTED)
};
#undef KIRVA_TEST_NOT_IMPLEMENTED
#pragma GCC diagnostic pop

}  // namespace kirva::testing
