#include "desktop/files/LinkFixDialogs.h"

#include "platform/core/Format.h"

namespace kirva::desktop {

namespace {

constexpr const char* kOneLink = "1 link in 1 file will be affected by this operation.";

}  // namespace

int CUnableToReadDlg::ResultOf(int control) const
{
    if (!m_ask)
        return kIdOk;
    return control == kIdYes ? kIdYes : kIdNo;
}

void CReplaceLinksDlg::OnInitDialog()
{
    m_captionLine = kirva::fmt::Narrow("You are about to replace links to %s with links to %s.", m_request.oldLink,
                                       m_request.newLink);
    m_selected = kCurrentLink;
    m_countLine = kOneLink;
}

void CReplaceLinksDlg::Select(Option option)
{
    if (option == kWholeSite && m_request.noSite)
        return;
    m_selected = option;
    if (option == kCurrentPage && m_request.pageLinks >= 2) {
        m_countLine = kirva::fmt::Narrow("%d links in 1 file will be affected by this operation.", m_request.pageLinks);
    } else if (option == kWholeSite && m_request.siteLinks >= 2) {
        if (m_request.siteFiles > 1)
            m_countLine = kirva::fmt::Narrow("%d links in %d files will be affected by this operation.",
                                             m_request.siteLinks, m_request.siteFiles);
        else if (m_request.siteFiles == 1)
            m_countLine =
                kirva::fmt::Narrow("%d links in 1 file will be affected by this operation.", m_request.siteLinks);
        else
            m_countLine = kirva::fmt::Narrow("%d links will be affected by this operation.", m_request.siteLinks);
    } else {
        m_countLine = kOneLink;
    }
}

}  // namespace kirva::desktop
