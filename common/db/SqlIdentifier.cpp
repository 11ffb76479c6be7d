#include "common/db/SqlIdentifier.h"

namespace kvtdb {

bool IsPlainName(const std::wstring& name)
{
    if (name.empty() || name.size() > 128 || (name[0] >= L'0' && name[0] <= L'9'))
        return false;
    for (wchar_t c : name)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_'))
            return false;
    return true;
}

}  // namespace kvtdb
