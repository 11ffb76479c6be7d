// The file operations' log texts: traces of their categories, the result
// words and the verify warning of a step that should have succeeded.
#pragma once

#include "common/runtime/KirvaRunTime.h"

namespace file_manager_log {

constexpr DWORD kCategoryFiles = 0x1000;
constexpr DWORD kCategoryMoves = 0x8000;

inline const wchar_t* Result(bool ok) { return ok ? L"success" : L"failed"; }
inline const wchar_t* Found(bool ok) { return ok ? L"successed" : L"failed"; }

template <class... A>
void Trace(DWORD category, const wchar_t* format, const A&... a)
{
    CKirvaRunTime::Trace(category, format, a...);
}

// The operation goes on after it.
inline void VerifyFailed(int line)
{
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%s\nLine %d", L"VantrelFileManager", line);
}

}  // namespace file_manager_log
