#include "monitor/core/EventStore.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <atomic>
#include <cstdio>

namespace kirva::monitor {

namespace {

using namespace kirva::reg;

constexpr DWORD kCategoryG03 = 4;
constexpr DWORD kCategoryG04 = 8;

std::atomic<SaveStageHook> g_hook{nullptr};

void Stage(const char* name)
{
    if (const SaveStageHook hook = g_hook.load())
        hook(name);
}

std::wstring TaskName(std::size_t n)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "Task%.4d", static_cast<int>(n));
    return AnsiToWide(buffer);
}

bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A settings block: empty when its value is absent.
std::string ReadBlock(HKEY key, const std::wstring& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (RegQueryValueEx(key, name, type, data) != ERROR_SUCCESS)
        return {};
    return std::string(data.begin(), data.end());
}

DWORD WriteTask(HKEY key, std::size_t n, const CEventInfo& event)
{
    std::string record;
    event.ToRecord(record);
    const std::vector<BYTE> text = StringData(AnsiToWide(record));
    const std::wstring name = TaskName(n);
    if (const DWORD error = RegSetValueEx(key, name, REG_SZ, text.data(), text.size()))
        return error;
    if (!event.site.settings.empty())
        if (const DWORD error =
                RegSetValueEx(key, name + L"-0", REG_BINARY, event.site.settings.data(), event.site.settings.size()))
            return error;
    if (!event.comparisonSite.settings.empty())
        if (const DWORD error = RegSetValueEx(key, name + L"-1", REG_BINARY, event.comparisonSite.settings.data(),
                                              event.comparisonSite.settings.size()))
            return error;
    return ERROR_SUCCESS;
}

DWORD DeleteIfThere(const std::wstring& path)
{
    const DWORD error = RegDeleteTree(HKEY_CURRENT_USER, path);
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

}  // namespace

void SetSaveStageHook(SaveStageHook hook) { g_hook = hook; }

void LoadTasks(CEventInfoList& list)
{
    CKirvaRunTime::Trace(kCategoryG04, L"CTarnocDialog::LoadTasks()\n");
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kStoreKey, KEY_READ, key) != ERROR_SUCCESS) {
        // A save that never finished in an older version leaves only the backup.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, kBackupKey, KEY_READ, key) != ERROR_SUCCESS)
            return;
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"The monitor's events are missing; they are read from the backup.\n");
    }
    for (std::size_t n = 0;; ++n) {
        const std::wstring name = TaskName(n);
        DWORD type = 0;
        std::vector<BYTE> data;
        if (RegQueryValueEx(key, name, type, data) != ERROR_SUCCESS || type != REG_SZ)
            break;
        CEventInfo event;
        event.FromRecord(WideToAnsi(DataToString(data)));
        if (event.type == CEventInfo::typeAnalyzeSite || event.type == CEventInfo::typeCompareSites)
            event.site.settings = ReadBlock(key, name + L"-0");
        if (event.type == CEventInfo::typeCompareSites)
            event.comparisonSite.settings = ReadBlock(key, name + L"-1");
        list.AddTail(event);
    }
    RegCloseKey(key);
}

bool SaveTasks(const CEventInfoList& list, desktop::IMessageBox* box)
{
    CKirvaRunTime::Trace(kCategoryG03, L"CTarnocDialog::SaveTasks()\n");
    if (!BackupTasks()) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Unable to backup tasks skipping save.");
        return false;
    }
    Stage("backed up");
    HKEY key = nullptr;
    if (DeleteIfThere(kSavingKey) != ERROR_SUCCESS ||
        RegCreateKeyEx(HKEY_CURRENT_USER, kSavingKey, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
        if (box && box->Show("Unable to save the tasks. Restore from the backup?",
                             desktop::kMbYesNo | desktop::kMbIconExclamation) == desktop::kIdYes)
            box->Show(RestoreTasks() ? "Restore succeeded." : "Restore failed.", desktop::kMbOk);
        return false;
    }
    Stage("cleared");
    DWORD error = ERROR_SUCCESS;
    std::size_t n = 0;
    for (const CEventInfo& event : list)
        if ((error = WriteTask(key, n++, event)) != ERROR_SUCCESS)
            break;
    RegCloseKey(key);
    if (!error) {
        Stage("written");
        error = RegRenameKey(HKEY_CURRENT_USER, kSavingKey, kStoreKey, true);
    }
    if (error) {
        DeleteIfThere(kSavingKey);
        // The store was never touched; only a store gone by other hands needs the backup.
        const bool restored = KeyExists(kStoreKey) || RestoreTasks();
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CTarnocDialog::SaveTasks()- exception thrown. Restored Backup: %s",
                               restored ? L"Success" : L"Failed");
        return false;
    }
    return true;
}

void CleanTasks()
{
    CKirvaRunTime::Trace(kCategoryG03, L"CTarnocDialog::CleanTasks()\n");
    DeleteIfThere(kStoreKey);
}

bool BackupTasks()
{
    if (!KeyExists(kStoreKey))
        return true;
    return DeleteIfThere(kBackupKey) == ERROR_SUCCESS &&
           RegCopyTree(HKEY_CURRENT_USER, kStoreKey, HKEY_CURRENT_USER, kBackupKey) == ERROR_SUCCESS;
}

bool RestoreTasks()
{
    if (DeleteIfThere(kSavingKey) != ERROR_SUCCESS)
        return false;
    if (RegCopyTree(HKEY_CURRENT_USER, kBackupKey, HKEY_CURRENT_USER, kSavingKey) != ERROR_SUCCESS) {
        DeleteIfThere(kSavingKey);
        return false;
    }
    return RegRenameKey(HKEY_CURRENT_USER, kSavingKey, kStoreKey, true) == ERROR_SUCCESS;
}

bool HasOldSchedulingKey() { return !KeyExists(kStoreKey) && KeyExists(kOldStoreKey); }

}  // namespace kirva::monitor
