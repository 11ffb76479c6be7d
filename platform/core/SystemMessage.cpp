#include "platform/core/SystemMessage.h"

#include "platform/codepage/CodePage.h"
#include "platform/com/ComTypes.h"

#include <cstring>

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
        {ERROR_OUTOFMEMORY, L"Not enough memory resources are available to complete this operation."},
        {ERROR_WRITE_FAULT, L"The system cannot write to the specified device."},
        {ERROR_READ_FAULT, L"The system cannot read from the specified device."},
        {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
        {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
        {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
        {ERROR_MORE_DATA, L"More data is available."},
        {ERROR_NO_MORE_ITEMS, L"No more data is available."},
        {ERROR_TIMEOUT, L"This operation returned because the timeout period expired."},
        {codepage::ERROR_INVALID_FLAGS, L"Invalid flags."},
        {codepage::ERROR_NO_UNICODE_TRANSLATION,
         L"No mapping for the Unicode character exists in the target multi-byte code page."},
        // Result codes of the object runtime.
        {static_cast<DWORD>(E_NOTIMPL), L"Not implemented"},
        {static_cast<DWORD>(E_NOINTERFACE), L"No such interface supported"},
        {static_cast<DWORD>(E_POINTER), L"Invalid pointer"},
        {static_cast<DWORD>(E_ABORT), L"Operation aborted"},
        {static_cast<DWORD>(E_FAIL), L"Unspecified error"},
        {static_cast<DWORD>(E_UNEXPECTED), L"Catastrophic failure"},
        {static_cast<DWORD>(E_PENDING), L"The data necessary to complete this operation is not yet available."},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), L"Class not registered"},
        {static_cast<DWORD>(CO_E_OBJNOTCONNECTED), L"Object is not connected to server"},
        {static_cast<DWORD>(CO_E_SERVER_EXEC_FAILURE), L"Server execution failed"},
        {static_cast<DWORD>(CO_E_SERVER_STOPPING), L"Object server is stopping when OLE service contacts it"},
        {static_cast<DWORD>(RPC_E_DISCONNECTED), L"The object invoked has disconnected from its clients."},
        {static_cast<DWORD>(RPC_E_SERVERFAULT), L"The server threw an exception."},
        {static_cast<DWORD>(RPC_E_TIMEOUT), L"This operation returned because the timeout period expired."},
    };
    if (const int error = ErrnoOfHresult(static_cast<HRESULT>(code))) {
        char buffer[256];
        const char* message = ::strerror_r(error, buffer, sizeof buffer);
        text.assign(message, message + std::strlen(message));
        return true;
    }
    // A Win32 error carried in a result code reads as the error itself.
    constexpr DWORD kWin32Facility = 0x80070000;
    if ((code & 0xFFFF0000) == kWin32Facility)
        code &= 0xFFFF;
    for (const auto& entry : table)
        if (entry.code == code) {
            text = entry.text;
            return true;
        }
    return false;
}

}  // namespace kirva
