#include "scanner/record/VHItem.h"

#include "common/util/PathSegments.h"
#include "common/util/TextUtils.h"

#include <algorithm>

namespace {
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
}  // namespace

void VHItem::Set(const CStdStr& displayName, const CStdStr& path, const CStdStr& key)
{
    m_strDisplayName = displayName;
    m_strPath = path;
    m_strKey = key;
}

void VHItem::SetPath(const CStdStr& path, const CUri* uri)
{
    if (!path.empty()) {
        m_strPath = path;
        if (m_strPath.size() > 1 && m_strPath.back() == L'/')
            m_strPath.pop_back();
        if (m_strPath == L"/")
            m_strDisplayName = L"/";
        else if (!uri)
            m_strDisplayName = m_strPath.substr(m_strPath.rfind(L'/') + 1);
    }
    if (uri) {
        m_strKey = uri->key();
        m_strDisplayName = uri->fileName();
        if (!uri->query().empty())
            m_strDisplayName += L"?" + uri->query();
    }
}

CStdStr VHItem::GetParentPath() const
{
    CStdStr path = m_strPath;
    const std::size_t question = path.find(L'?');
    if (question != std::wstring::npos && question != 0)
        path.erase(question);
    if (path.empty())
        return L"/";
    const std::size_t separator = path.find_last_of(L"/\\");
    if (separator == std::wstring::npos)
        return {};
    if (separator == 0)
        return path.size() > 1 ? CStdStr(L"/") : CStdStr();
    path.erase(separator);
    if (path.size() > 1 && IsSeparator(path.back()))
        path.pop_back();
    return path;
}

bool VHItem::RemoveChild(const CStdStr& path)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [&](const VHItem* child) { return child && child->m_strPath == path; });
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    --m_nChildren;
    return true;
}

void NormalizeVHPath(CStdStr& path, bool keepDriveLetters, bool caseSensitive)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    if (path.size() >= 2 && path[1] == L':') {
        if (keepDriveLetters)
            path.insert(0, 1, L'/');
        else
            path.erase(0, 2);
    } else if (!keepDriveLetters && path.size() >= 3 && path[0] == L'/' && path[2] == L':') {
        path.erase(1, 3);
    }
    if (path.empty() || path[0] != L'/')
        path.insert(0, 1, L'/');
    if (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    if (!caseSensitive) {
        const std::size_t question = path.find(L'?');
        const std::size_t end = question == std::wstring::npos ? path.size() : question + 1;
        std::transform(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(end), path.begin(), LowerChar);
    }
    uriUtils::removeDotSegments(path);
    for (std::size_t at = path.find(L"//"); at != std::wstring::npos; at = path.find(L"//", at))
        path.erase(at, 1);
}
