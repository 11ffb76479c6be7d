// CFixLinkDlg (dialog 335): asks for the URL a broken link should point to.
// This class holds the URL, the Browse filter and what OK does with an empty
// URL; a Qt window draws it.
#pragma once

#include <string>

namespace kirva::desktop {

class CFixLinkDlg
{
public:
    enum Control : int { kIdOk = 1, kIdCancel = 2, kIdUrl = 1458, kIdBrowse = 1459 };
    static constexpr const char* kCaption = "Fix Link";
    static constexpr const char* kGroup = "Enter the correct URL";
    static constexpr const char* kLocation = "Location";
    static constexpr const char* kEmptyUrl =
        "You cannot enter an empty URL. If you do not wish to fix this link, click 'Cancel'";
    // The pages a link may point to, in the "label|patterns|...|" form.
    static constexpr const char* kFilter =
        "HTML Documents (.htm;.html;.shtm;.shtml;.stm;.stml)|*.htm;*.html;*.shtm;*.shtml;*.stm;*.stml|"
        "Active Server Pages (*.asp)|*.asp|Java Server Pages(.jsp;.jspf;.jsf)|*.jsp;*.jspf;*.jsf|All Files (*.*)|*.*||";

    void SetUrl(std::string url) { m_url = std::move(url); }
    const std::string& Url() const { return m_url; }
    // OK: 1 with a URL; 0 and the error to show (the dialog stays) without.
    int OnOK(std::string& error) const;
    static int OnCancel() { return 2; }
    // A "label|patterns|" filter as a file dialog's name filters, one per
    // pair, "label (pattern pattern)", joined by ";;".
    static std::string NameFilters(const std::string& filter);

private:
    std::string m_url;
};

}  // namespace kirva::desktop
