// The processing states of a workflow worker with their texts, and the text
// with which a worker describes itself in diagnostic dumps.
#pragma once

#include "common/uri/Uri.h"
#include "platform/core/WinTypes.h"

// "Unknown" for a number outside 0..18.
const wchar_t* WorkflowStateText(int state);
// The thread id, the state's text and the address of the link the worker
// holds (null: none).
CStdStr DescribeWorkflow(DWORD threadId, int state, const CUri* link);
