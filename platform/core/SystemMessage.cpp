#include "platform/core/SystemMessage.h"

namespace kirva {

bool SystemMessageText(DWORD code, std::wstring& text)
{
    static const struct
    {
        DWORD code;
        const wchar_t* text;
    } table[] = {
        {ERROR_SUCCESS, L"The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, L"Access is denied."},
        {ERROR_INVALID_HANDLE, L"The handle is invalid."},
        {ERROR_NOT_ENOUGH_MEMORY, L"Not enough storage is available to process this command."},
        {ERROR_INVALID_DATA, L"The data is invalid."},
        {ERROR_WRITE_FAULT, L"The system cannot write to the specified device."},
        {ERROR_READ_FAULT, L"The system cannot read from the specified device."},
        {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
        {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
        {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
        {ERROR_MORE_DATA, L"More data is available."},
        {ERROR_NO_MORE_ITEMS, L"No more data is available."},
        {ERROR_TIMEOUT, L"This operation returned because the timeout period expired."},
    };
    for (const auto& entry : table)
        if (entry.code == code) {
            text = entry.text;
            return true;
        }
    return false;
}

}  // namespace kirva
