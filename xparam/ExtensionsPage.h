// The Extensions page: the file extensions the scan reads as HTML pages, the
// built-in ones (fixed) followed by the site's own, which the user adds,
// takes back into the field to edit, or removes.
#pragma once

#include "xparam/XparamPage.h"

#include <string>
#include <vector>

namespace xparam {

namespace extensions_id {
constexpr int kLabel = -1;  // the static "E&xtension to add"
constexpr int kText = 233;
constexpr int kList = 234;
constexpr int kAdd = 24;
constexpr int kEdit = 302;
constexpr int kRemove = 23;
constexpr int kHelp = 9;
}  // namespace extensions_id

// The extensions every scan reads as HTML, in the order the page lists them.
const std::vector<std::wstring>& BuiltInHtmlExtensions();

class CHTMLExtensionsPage final : public CXparamPage
{
public:
    CHTMLExtensionsPage(XparamDlg& sheet, CStartupParms2& params);
    void OnCommand(int id, Notify notify) override;

    // The list box: the built-ins, then the site's extensions.
    const std::vector<std::wstring>& lines() const { return m_lines; }
    int builtInCount() const { return m_builtIns; }
    int selectedLine() const { return m_selected; }
    void SelectLine(int line) { m_selected = line; }

protected:
    bool DoDataExchange(bool save) override;

private:
    void Load();

    std::wstring m_text;
    std::vector<std::wstring> m_lines;
    int m_builtIns = 0;
    int m_selected = -1;
};

}  // namespace xparam
