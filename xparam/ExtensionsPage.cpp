#include "xparam/ExtensionsPage.h"

#include "common/startup/StartupParms2.h"
#include "xparam/XparamDlg.h"

namespace xparam {

using namespace extensions_id;

const std::vector<std::wstring>& BuiltInHtmlExtensions()
{
    static const std::vector<std::wstring> kBuiltIns = {L"html", L"htm", L"stml", L"stm", L"shtml", L"shtm",
                                                        L"htp",  L"asp", L"sml",  L"cfm", L"swf"};
    return kBuiltIns;
}

CHTMLExtensionsPage::CHTMLExtensionsPage(XparamDlg& sheet, CStartupParms2& params)
    : CXparamPage(206, L"Extensions", sheet, params)
{
    auto& c = m_controls;
    c.add(kLabel, ControlKind::Static, L"E&xtension to add");
    c.add(kText, ControlKind::Edit);
    c.add(kAdd, ControlKind::Button, L"&Add");
    c.add(kEdit, ControlKind::Button, L"&Edit");
    c.add(kRemove, ControlKind::Button, L"Remo&ve");
    c.add(kHelp, ControlKind::Button, L"He&lp");
}

bool CHTMLExtensionsPage::DoDataExchange(bool save)
{
    if (save)
        m_text = m_controls.text(kText);
    else
        Load();
    return true;
}

void CHTMLExtensionsPage::Load()
{
    m_controls.setText(kText, m_text);
    m_lines = BuiltInHtmlExtensions();
    m_builtIns = static_cast<int>(m_lines.size());
    for (const CStdStr& extension : m_params->HTML_extensions)
        m_lines.push_back(extension);
    m_selected = -1;
}

void CHTMLExtensionsPage::OnCommand(int id, Notify notify)
{
    if (notify != Notify::Clicked)
        return;
    auto& extensions = m_params->HTML_extensions;
    switch (id) {
    case kAdd:
        UpdateData(true);
        if (m_text.empty())
            return;
        // As typed: the scan compares the text after the last dot.
        extensions.push_back(m_text);
        m_text.clear();
        Load();
        break;
    case kEdit:
    case kRemove: {
        const int site = m_selected - m_builtIns;
        if (m_selected < 0 || site < 0 || site >= static_cast<int>(extensions.size()))
            return;
        m_text = extensions[site];
        extensions.erase(extensions.begin() + site);
        Load();
        break;
    }
    default:
        CXparamPage::OnCommand(id, notify);
        break;
    }
}

}  // namespace xparam
