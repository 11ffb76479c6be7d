// The database layer's COM-error report: every back-end failure becomes a
// "Trapped COM error " record with its code, the code's meaning, the source
// and the description.
#pragma once

#include "common/db/DbDriver.h"
#include "platform/core/StdStr.h"

// The system message of an HRESULT, as the COM support library gives it:
// the system text when there is one, else "IDispatch error #%d" for the
// automation range or "Unknown error 0x%0lX".
CStdStr ComErrorMessage(HRESULT code);

// Writes the ERROR record; starts a run-time log first when the process has none.
void TrapComError(const kvtdb::CDbError& error, const wchar_t* sourceFile, int line);

// Starts the run-time log of the database layer when no one has.
void EnsureDbRunTime();
