// The record room's process-wide locks, built at static initialisation.
#pragma once

#include "common/runtime/kirvathreads.h"

namespace engine_statics {

// The URI analyser's tables.
extern TCriticalSection UriAnalyzerInitialization;

}  // namespace engine_statics
