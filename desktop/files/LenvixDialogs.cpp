#include "desktop/files/LenvixDialogs.h"

#include <cstdio>
#include <string>

namespace kirva::desktop {

namespace {

constexpr const char* kApplication = "KIRVA Vantrel";

template <typename... Args>
std::string Format(const char* format, Args... args)
{
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

constexpr const char* kExplanation =
    "Choosing to fix all affected links will fix links in files that point to the files being %s as well as all "
    "links in the files that are being %s.";

}  // namespace

void CLenvixDlg::OnInitDialog()
{
    m_title = Format("%s Lenvix", kApplication);
    m_repair = true;
    m_noRepair = false;
    m_placeholder = false;
    m_radiosEnabled = m_detailsEnabled = true;
    if (m_request.affectedLinks == 0) {
        m_repair = false;
        m_noRepair = true;
        m_radiosEnabled = m_detailsEnabled = false;
    }
    m_placeholderText = kMovedPlaceholderText;
    switch (m_request.mode) {
    case 1:
        m_message = Format("%s has detected:\n\n%d links, in %d files, will be affected by this operation",
                           kApplication, m_request.affectedLinks, m_request.affectedFiles);
        m_radiosEnabled = false;
        m_placeholderText = "Leave \"This page has been re&moved\" message(s).";
        m_placeholderEnabled = m_request.placeholdersAllowed;
        m_explanation =
            "Deleting the selected items will affect visitors to this site if they have made bookmarks to the "
            "file(s).\nIf visitors follow a bookmark to a file that has been deleted, an HTTP error will be "
            "displayed in their Web browser.";
        break;
    case 2:
        m_message = Format("%s has determined that no links will be affected by this operation.", kApplication);
        m_placeholder = false;
        m_placeholderEnabled = false;
        m_repair = false;
        m_noRepair = true;
        m_radiosEnabled = false;
        m_explanation = Format(kExplanation, "copied", "copied");
        break;
    default:
        m_message = Format("%s has detected:\n\n%d links, in %d files, will be affected by this operation:\n%s can "
                           "fix them all.",
                           kApplication, m_request.affectedLinks, m_request.affectedFiles, kApplication);
        m_placeholderEnabled = m_request.placeholdersAllowed;
        m_explanation = Format(kExplanation, "moved", "moved");
        break;
    }
}

int CLenvixDlg::OnOK() const
{
    return (m_repair ? kLenvixRepair : 0) | (m_noRepair ? kLenvixNoRepair : 0) |
           (m_placeholder && m_placeholderEnabled ? kLenvixPlaceholder : 0);
}

}  // namespace kirva::desktop
