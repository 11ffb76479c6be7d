// Post-scan processing of the scans database: after a scan's rows are
// loaded, the batches of the back end's post-scan template (db/*/post-scan.sql)
// complete them in one transaction: the scan's client, inbound links, problem
// counts, the next free keys, the metrics of SiteProperties2 with the site
// quality and privacy quotients, and the end time. The counts that only read
// the loaded scan are read on a connection of their own while the writing
// batches run; the writer stores their rows in their batch's place.
#pragma once

#include "common/db/DbDriver.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <string_view>
#include <vector>

struct SiteProperties;

struct PostScanBatch
{
    CStdStr label;  // written to the log before the batch runs
    CStdStr sql;    // with the placeholders of PostProcessParameters
    // A query read apart (beside the writer, on the scan as loaded), and the
    // statement the writer runs after sql with each of its rows' values
    // bound in order; both empty for a batch that reads in the transaction.
    CStdStr read;
    CStdStr write;
    CStdStr fills;  // the table it adds rows to ("-- fills: <table>"), if named
    // The labels of the further steps it does at once ("-- also: <label>"),
    // written after its own in this order.
    std::vector<CStdStr> also;
};

// The batches of a template text in their order. Lines "-- batch: <label>"
// start a batch (a line "-- fills: <table>" in it names the table it adds
// rows to, lines "-- also: <label>" the steps it does besides its own; a line
// "-- read apart:" starts its read, a line "-- with each row:" after it its
// write); the lines "-- rule:", "-- quality:" and "-- privacy:" are
// batches of the shared forms that "-- template: <name>" sections give.
// Throws std::invalid_argument for a malformed template.
std::vector<PostScanBatch> ParsePostScanTemplate(std::string_view text);
// The parsed template of a back end, built once.
const std::vector<PostScanBatch>& PostScanBatches(kvtdb::DbBackEnd backEnd);

// The label of the one batch that runs only for a completed scan with an id.
inline constexpr const wchar_t* kClientsLastScanBatch = L"Updating ClientsLastScan table";

namespace bcp {
// True when every batch ran and the transaction was committed; false (and
// nothing changed) otherwise.
bool postProcessScanData(const SiteProperties& properties, LONG scanId);
// The same with the batches of another template (a template file being
// tried); no batches means those of the back end.
bool postProcessScanData(const SiteProperties& properties, LONG scanId, const std::vector<PostScanBatch>& batches);
}  // namespace bcp
