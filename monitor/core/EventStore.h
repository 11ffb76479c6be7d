// The monitor's events in the registry of the user: "Task%.4d" (the event
// record) with "-0" and "-1" (its settings blocks) for each event in list
// order, and a backup of the store as it was before the last save. A save
// is written under a key of its own and then put in the store's place in one
// step, so a crash leaves either the old events or the new ones.
#pragma once

#include "desktop/Ports.h"
#include "monitor/core/EventInfo.h"

namespace kirva::monitor {

inline constexpr const wchar_t* kStoreKey = L"Software\\KIRVA Software Inc.\\KIRVA Tarnoc\\7.0\\Scheduling Information";
inline constexpr const wchar_t* kBackupKey = L"Software\\KIRVA Software Inc.\\KIRVA Tarnoc\\7.0\\Backup";
inline constexpr const wchar_t* kOldStoreKey = L"Software\\KIRVA\\KIRVA Tarnoc\\Scheduling Information";
// Where a save is written before it replaces the store.
inline constexpr const wchar_t* kSavingKey =
    L"Software\\KIRVA Software Inc.\\KIRVA Tarnoc\\7.0\\Scheduling Information (saving)";

// Appends the stored events to the list; from the backup when the store key
// is missing.
void LoadTasks(CEventInfoList& list);
// Replaces the store by the list; false when nothing was saved. Questions and
// reports go to `box` (none: the restore question counts as No).
bool SaveTasks(const CEventInfoList& list, desktop::IMessageBox* box);
void CleanTasks();
// True when there was no store to copy or the copy succeeded.
bool BackupTasks();
// Replaces the store by the backup; false (the store unchanged) without one.
bool RestoreTasks();
// True when only the previous version's store is there.
bool HasOldSchedulingKey();

// For tests: called at each stage of a save ("backed up", "cleared",
// "written") with its name.
using SaveStageHook = void (*)(const char* stage);
void SetSaveStageHook(SaveStageHook hook);

}  // namespace kirva::monitor
