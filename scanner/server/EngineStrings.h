// The engine's string table (the texts the engine loads by id).
#pragma once

// Registers the table once per process; every engine part that loads a text
// by id relies on it, so the engine's static objects call it first.
void RegisterEngineStrings();
