#include "scanner/store/ResourceListing.h"

#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/store/DataStore.h"

#include <any>
#include <string>

namespace {

// A record's share of the listing: its lines (none when it is not listed),
// and whether it is broken.
struct Lines
{
    std::string text;
    bool broken = false;
};

void Describe(CDataCaddy& record, bool external, Lines& lines)
{
    lines = {};
    const CUri* uri = record.getUri();
    if (!uri || (record.getLocation() != 0 && !external))
        return;
    const std::string address = kirva::WideToUtf8(uri->absolute());
    LONG code = 0;
    record.getField(L"http_ret_code", &code, kFieldLong);
    lines.text = "STATUS " + std::to_string(code) + ' ' + address + '\n';
    const LONG status = record.getStatus();
    lines.broken = status == 0;
    if (status == 1 && record.getKind() == 1)
        lines.text += "PARSED " + address + '\n';
}

}  // namespace

void PrintResourceListing(CDataStore& store, bool external, std::FILE* out)
{
    // The records in file order, each read once and only up to its lists
    // (a line needs none), its lines made by the thread that read it. Those
    // the index places off the site have no lines unless external ones are
    // listed: they are not read.
    long broken = 0;
    Lines cached;  // for a record of the cache
    CDataStore::Wanted wanted;
    if (!external)
        wanted = [](const ResourceNumbers& numbers) { return numbers.m_nLocation == 0; };
    store.forEachRecordHead(
        [external](CDataCaddy& record, std::any& slot) {
            if (!slot.has_value())
                slot.emplace<Lines>();
            Describe(record, external, std::any_cast<Lines&>(slot));
        },
        [&](CDataCaddy& record, std::any* slot) {
            if (!slot)
                Describe(record, external, cached);
            const Lines& lines = slot ? std::any_cast<const Lines&>(*slot) : cached;
            if (lines.text.empty())
                return;
            std::fputs(lines.text.c_str(), out);
            broken += lines.broken ? 1 : 0;
        },
        wanted);
    std::fprintf(out, "BROKEN %ld\n", broken);
    std::fflush(out);
}
