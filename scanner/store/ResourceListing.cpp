#include "scanner/store/ResourceListing.h"

#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/store/DataStore.h"

void PrintResourceListing(CDataStore& store, bool external, std::FILE* out)
{
    // The records in file order, each read once; a line needs no list of a record.
    store.beginEnumeration();
    long broken = 0;
    for (CDataCaddy record; store.enumNext(record, true);) {
        const CUri* uri = record.getUri();
        if (!uri || (record.getLocation() != 0 && !external))
            continue;
        const std::string address = kirva::WideToUtf8(uri->absolute());
        LONG code = 0;
        record.getField(L"http_ret_code", &code, kFieldLong);
        std::fprintf(out, "STATUS %ld %s\n", static_cast<long>(code), address.c_str());
        const LONG status = record.getStatus();
        if (status == 0)
            ++broken;
        else if (status == 1 && record.getKind() == 1)
            std::fprintf(out, "PARSED %s\n", address.c_str());
    }
    std::fprintf(out, "BROKEN %ld\n", broken);
    std::fflush(out);
}
