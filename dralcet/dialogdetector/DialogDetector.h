// The dialog detector library KirvaIEDD: it reports the browser's dialogs
// over one mailslot and one named event, to the player as the dialog's
// handle and to the recorder as the dialog's title with the pressed button.
// The player and the recorder load the library from their own folder and
// take its exports by name; this header gives both the names, the exports'
// types and the two record forms, so a reader parses what the library wrote.
#pragma once

#include "platform/core/TextConv.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

namespace dialogdetector {

inline constexpr const wchar_t* kDialogMailslot = L"\\\\.\\mailslot\\KIRVASCRIPTABLEMAILSLOT";
inline constexpr const wchar_t* kDialogEvent = L"KIRVASCRIPTERIEDIALOGEVENT";
inline constexpr const char* kLibraryName = "KirvaIEDD.so";
inline constexpr std::size_t kMaxTitle = 1000;

// The player's hook: a dialog of the controlled browser opened. 1 when the
// record was written and the event set; 0 without a reader (event left clear).
inline constexpr const char* kDetectIEDialog = "DetectIEDialog";
using DetectIEDialogProc = int (*)(unsigned handle);
// The recorder's report of a pressed button: 1 when the record was written;
// the event is set either way.
inline constexpr const char* kRecorderReportDialogClick = "RecorderReportDialogClick";
using RecorderReportDialogClickProc = int (*)(const wchar_t* title, int controlId);

// "IEDD:9997 0x%08x" with its terminating zero, in UTF-16LE.
inline std::string PlayerRecord(unsigned handle)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"IEDD:9997 0x%08x", handle);
    std::wstring record(text);
    record.push_back(L'\0');
    return kirva::WideToUtf16LE(record);
}

// The handle of a player's record; nothing for a record of 26 bytes or less
// or one that does not read as the form.
inline std::optional<unsigned> ParsePlayerRecord(const std::uint8_t* data, std::size_t size)
{
    if (size <= 26)
        return std::nullopt;
    std::wstring text = kirva::Utf16LEToWide(data, size);
    if (auto zero = text.find(L'\0'); zero != std::wstring::npos)
        text.resize(zero);
    unsigned handle = 0;
    int used = 0;
    if (std::swscanf(text.c_str(), L"IEDD:9997 0x%8x%n", &handle, &used) != 1 ||
        static_cast<std::size_t>(used) != text.size())
        return std::nullopt;
    return handle;
}

// "%s;%d": the title (at most 1000 characters) and the control id, in
// UTF-16LE without a terminator.
inline std::string RecorderRecord(std::wstring title, int controlId)
{
    if (title.size() > kMaxTitle)
        title.resize(kMaxTitle);
    return kirva::WideToUtf16LE(title + L";" + std::to_wstring(controlId));
}

struct DialogClick
{
    std::wstring title;
    int controlId = 0;
};
// The title and id of a recorder's record: the id follows the last ";", so a
// title may hold ";" itself.
inline std::optional<DialogClick> ParseRecorderRecord(const std::uint8_t* data, std::size_t size)
{
    const std::wstring text = kirva::Utf16LEToWide(data, size);
    const auto semicolon = text.rfind(L';');
    if (semicolon == std::wstring::npos || semicolon + 1 >= text.size())
        return std::nullopt;
    const std::wstring id = text.substr(semicolon + 1);
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(id, &used);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (used != id.size())
        return std::nullopt;
    return DialogClick{text.substr(0, semicolon), value};
}

}  // namespace dialogdetector
