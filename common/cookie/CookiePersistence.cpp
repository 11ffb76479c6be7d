// The cookie manager's sets as a tag tree ("cookie_manager" document), kept
// with a scan so that the set ids held by waiting links survive a resume.
#include "common/cookie/CookieManager.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"

#include <cwchar>

namespace {

std::uint32_t ReadUnsigned(const wchar_t* text)
{
    return text && *text ? static_cast<std::uint32_t>(std::wcstoull(text, nullptr, 10)) : 0;
}

int ReadInt(const CStdStr& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

// The first element of that name in document order.
CXTreeNode* FirstInDocument(CXTree& tree, const wchar_t* name)
{
    for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it)
        if (it->isNamed(name))
            return it.node();
    return nullptr;
}

}  // namespace

void TCookie::writeTags(CXTree& tree, CXTreeNode* parent) const
{
    CXTreeNode* cookie = tree.insertElementWithAttributes(L"cookie", L"", parent, true,
                                                          {{L"type", kirva::fmt::Wide(L"%d", m_nType)}});
    if (!cookie)
        return;
    tree.insertElement(L"name", m_strName, cookie, true);
    tree.insertElement(L"value", m_strValue, cookie, true);
    tree.insertElement(L"state", kirva::fmt::Wide(L"%d", static_cast<int>(m_nState)), cookie, true);
    for (const auto& [name, value] : m_attributes)
        tree.insertElement(name, value, cookie, true);
}

void TCookie::readTags(const CXTreeNode& cookieElement)
{
    clear();
    m_nType = static_cast<std::int32_t>(ReadUnsigned(cookieElement.getAttribute(L"type")));
    int position = 0;
    for (const CXTreeNode* child = cookieElement.firstChild(); child; child = child->nextSibling(), ++position) {
        switch (position) {
        case 0: m_strName = child->text(); break;
        case 1: m_strValue = child->text(); break;
        case 2: m_nState = static_cast<unsigned>(ReadInt(child->text())) & (kSecure | kSession); break;
        default: m_attributes[child->name()] = child->text(); break;
        }
    }
}

void TCookieSet::writeTags(CXTree& tree, std::uint32_t id, CXTreeNode* parent) const
{
    CXTreeNode* set =
        tree.insertElementWithAttributes(L"cookie_set", L"", parent, true, {{L"ID", kirva::fmt::Wide(L"%u", id)}});
    if (!set)
        return;
    for (const Entry& cookie : m_cookies)
        cookie->writeTags(tree, set);
}

std::uint32_t TCookieSet::readTags(const CXTreeNode& setElement)
{
    m_cookies.clear();
    for (const CXTreeNode* child = setElement.firstChild(); child; child = child->nextSibling()) {
        if (!child->isNamed(L"cookie"))
            continue;
        TCookie cookie;
        cookie.readTags(*child);
        KIRVA_VERIFY(insertCookie(cookie) != end());
    }
    return ReadUnsigned(setElement.getAttribute(L"ID"));
}

void TCookieManager::writeTags(CXTree& tree, const CStdStr& parentName)
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    CXTreeNode* manager = tree.addElement(L"cookie_manager", L"", parentName, true);
    if (!manager)
        return;
    int remaining = static_cast<int>(m_sets.size() + m_extraSets.size());
    auto writeTable = [&](const wchar_t* name, const SetTable& table) {
        CXTreeNode* sets = tree.insertElement(name, L"", manager, true);
        for (const auto& [id, set] : table) {
            if (--remaining % 100 == 0)
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"TCookieManager::writeTags : %d to go\n", remaining);
            set->writeTags(tree, id, sets);
        }
    };
    writeTable(L"cookie_sets", m_sets);
    writeTable(L"extra_cookie_sets", m_extraSets);
}

void TCookieManager::readSets(CXTree& tree, const wchar_t* tableName, SetTable& table,
                              std::map<MD5Digest, std::uint32_t>* digests)
{
    CXTreeNode* sets = FirstInDocument(tree, tableName);
    if (!sets)
        return;
    for (const CXTreeNode* child = sets->firstChild(); child; child = child->nextSibling()) {
        if (!child->isNamed(L"cookie_set"))
            continue;
        auto set = std::make_unique<TCookieSet>();
        const std::uint32_t id = set->readTags(*child);
        if (digests)
            (*digests)[set->digest()] = id;
        table[id] = std::move(set);
    }
}

void TCookieManager::readTags(CXTree& tree)
{
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    clear();
    readSets(tree, L"cookie_sets", m_sets, &m_digests);
    readSets(tree, L"extra_cookie_sets", m_extraSets, nullptr);
}

std::uint32_t TCookieManager::readCookieSet(const CStdStr& tagText)
{
    CXTree tree;
    if (!tree.parse(tagText) || tree.begin() == tree.end() || !tree.begin()->isNamed(L"cookie_set"))
        return 0;
    auto set = std::make_unique<TCookieSet>();
    set->readTags(*tree.begin());
    TCriticalSectionLock lock(m_door, "Cookie", __LINE__);
    return registerSet(std::move(set));
}
