#include "platform/core/SystemMessage.h"

#include "platform/com/ComTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemMessage, TextsOfErrorsAndResultCodes)
{
    const std::pair<DWORD, const wchar_t*> known[] = {
        {ERROR_ACCESS_DENIED, L"Access is denied."},
        {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
        {1004, L"Invalid flags."},
        {1113, L"No mapping for the Unicode character exists in the target multi-byte code page."},
        {static_cast<DWORD>(E_ACCESSDENIED), L"Access is denied."},  // a Win32 error as a result code
        {static_cast<DWORD>(E_INVALIDARG), L"The parameter is incorrect."},
        {static_cast<DWORD>(E_FAIL), L"Unspecified error"},
        {static_cast<DWORD>(E_OUTOFMEMORY), L"Not enough memory resources are available to complete this operation."},
        {static_cast<DWORD>(RPC_E_DISCONNECTED), L"The object invoked has disconnected from its clients."},
    };
    for (const auto& [code, expected] : known) {
        std::wstring text;
        EXPECT_TRUE(kirva::SystemMessageText(code, text)) << std::hex << code;
        EXPECT_EQ(text, expected);
    }
    std::wstring text;
    EXPECT_FALSE(kirva::SystemMessageText(0x80041234, text));
    EXPECT_FALSE(kirva::SystemMessageText(0x80070999, text));
}

}  // namespace
