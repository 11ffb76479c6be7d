// What the scanner adaptor makes of the engine's answers: event records into
// notifications, subscriber ids into engine codes, the task status, the folder
// list, the file properties and node records.
#pragma once

#include "adaptor/AdaptorInterfaces.h"

#include <optional>
#include <vector>

namespace adaptor {

// An engine event record "<E><C>code</C><D>text</D></E>": code 0 when C is
// missing, the text empty unless D follows C.
struct EngineEvent
{
    int code = 0;
    CStdStr text;
};
EngineEvent ParseEventRecord(const CStdStr& record);

// The progress-details document of codes 25 to 28; nothing for other codes.
std::optional<CStdStr> ProgressDetails(const EngineEvent& event);

// The window message of an engine code (0 to 49), or -1.
INT MessageOfEngineCode(int code);

// The engine codes that the subscriber ids ask for, in order; each id without
// codes writes a warning.
std::vector<LONG> EngineCodesOfSubscription(const std::vector<INT>& ids, LONG count);

// The engine task status as the adaptor's callers know it.
INT ScanStatusOfEngineStatus(LONG engineStatus);

// Fills the caller's records from the engine's folder list, at most `count`.
// S_OK when `count` were filled, S_FALSE when the list ended earlier,
// E_UNEXPECTED (with the warning) for a text that does not parse or a child
// of fewer than four elements.
HRESULT ReadFolderChildren(const CStdStr& xml, const CStdStr& path, INT count, std::vector<tagFileViewInfo>& records);

// Reads the engine's properties document into the record; fields whose
// element is missing keep their value. False when the text does not parse.
bool ReadFileProperties(const CStdStr& xml, tagFileProperties& properties);

// A database date "Y-M-D h:m:s[.ms]" (UTC) as seconds since 1970, cut to 32
// bits; -1 for an empty text, 0 with a warning for any other form.
LONG DatabaseDateToSeconds(const CStdStr& text);

// Moves the engine record's texts into the caller's record; m_Type stays.
void ConvertToVantrelNodeInfo(tagCaddyInfo& engine, tagPageViewInfo& node);

}  // namespace adaptor
