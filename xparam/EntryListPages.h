// The sheet's pages that keep a plain list of entries typed into a few fields:
// the realms of a web site (name, user, password), its session-id parameters
// (name, delimiter, scope) and the aliases of folders. "Add" appends the
// fields' entry; "Edit" and "Remove" take the selected entry out of the list
// and back into the fields, so "Add" puts it back at the end.
#pragma once

#include "xparam/XparamPage.h"

namespace xparam {

namespace realms_id {
constexpr int kRealmName = 237;
constexpr int kUserName = 238;
constexpr int kPassword = 31;
constexpr int kList = 259;
constexpr int kAdd = 24;
constexpr int kEdit = 302;
constexpr int kRemove = 23;
constexpr int kHelp = 9;
}  // namespace realms_id

namespace session_id {
constexpr int kName = 237;
constexpr int kDelimiter = 243;
constexpr int kScope = 244;
constexpr int kList = 260;
constexpr int kAdd = 24;
constexpr int kEdit = 302;
constexpr int kRemove = 23;
constexpr int kHelp = 9;
}  // namespace session_id

namespace alias_id {
constexpr int kLocation = 246;
constexpr int kBrowse = 281;
constexpr int kAlias = 245;
constexpr int kList = 247;
constexpr int kAdd = 24;
constexpr int kEdit = 302;
constexpr int kRemove = 23;
constexpr int kHelp = 9;
}  // namespace alias_id

// The list control of these pages: its lines in `items`, the selected line in
// `selection` (-1 none).
class CEntryListPage : public CXparamPage
{
public:
    using CXparamPage::CXparamPage;
    void OnCommand(int id, Notify notify) override;

protected:
    virtual int listId() const = 0;
    virtual void OnAdd() = 0;
    // Puts the entry at a position into the fields and drops it from the list.
    virtual void TakeBack(int position) = 0;
    void SetLines(std::vector<std::wstring> lines);
};

class CRealmsPage final : public CEntryListPage
{
public:
    CRealmsPage(XparamDlg& sheet, CStartupParms2& params);

protected:
    bool DoDataExchange(bool save) override;
    int listId() const override { return realms_id::kList; }
    void OnAdd() override;
    void TakeBack(int position) override;

private:
    std::wstring m_realmName = L"ROOT";
    std::wstring m_userName;
    std::wstring m_password;
};

// The session ids are kept as one text: "name|delimiter|scope||" per entry.
class CSessionIdPage final : public CEntryListPage
{
public:
    CSessionIdPage(XparamDlg& sheet, CStartupParms2& params);

protected:
    bool DoDataExchange(bool save) override;
    int listId() const override { return session_id::kList; }
    void OnAdd() override;
    void TakeBack(int position) override;

private:
    std::wstring m_name;
    std::wstring m_delimiter = L"=";
    std::wstring m_scope = L"/";
};

// Not one of the sheet's standard pages: a folder the site refers to under
// another name.
class CAliasPage final : public CEntryListPage
{
public:
    CAliasPage(XparamDlg& sheet, CStartupParms2& params);
    ~CAliasPage() override;
    void OnCommand(int id, Notify notify) override;

protected:
    bool DoDataExchange(bool save) override;
    int listId() const override { return alias_id::kList; }
    void OnAdd() override;
    void TakeBack(int position) override;

private:
    std::wstring m_location;
    std::wstring m_alias;
};

}  // namespace xparam
