// Where the monitor keeps the files of its events, and the reader of the
// quoted comma-separated fields its texts are made of.
#pragma once

#include <string>

namespace kirva::monitor {

// The Events folder, ending with "/" (set at start-up; until then the data
// folder's "Events/").
std::string EventsFolder();
void SetEventsFolder(const std::string& folder);

// One field from the cursor up to the first separator outside double
// quotes; a quoted field loses its quotes. The cursor then stands behind the
// field and every separator that follows it. False (cursor unchanged) for an
// empty field or an unclosed quote.
bool ReadQuotedField(const char*& cursor, std::string& field, char separator);

}  // namespace kirva::monitor
