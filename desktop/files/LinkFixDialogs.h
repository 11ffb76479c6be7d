// The two link-fix dialogs that report and ask around a link replacement:
// "Unable to Read Files" (336), the pages a repair could not open or write,
// and Replace Links (339), how far a dropped link's replacement reaches.
// Each holds what its window shows and what its buttons end it with.
#pragma once

#include "desktop/FileOpsPorts.h"

#include <string>

namespace kirva::desktop {

class CUnableToReadDlg
{
public:
    enum Control : int { kIdOk = 1, kIdYes = 6, kIdNo = 7, kIdText = 1163 };

    CUnableToReadDlg(std::string caption, std::string text, bool ask = false)
        : m_caption(std::move(caption)), m_text(std::move(text)), m_ask(ask)
    {
    }
    const std::string& Caption() const { return m_caption; }
    const std::string& Text() const { return m_text; }
    // Asking hides OK and shows Yes and No.
    bool OkShown() const { return !m_ask; }
    bool YesNoShown() const { return m_ask; }
    // What a button (or Escape, kIdNo / kIdOk) ends the dialog with.
    int ResultOf(int control) const;

private:
    std::string m_caption;
    std::string m_text;
    bool m_ask;
};

class CReplaceLinksDlg
{
public:
    enum Control : int {
        kIdOk = 1,
        kIdCancel = 2,
        kIdCaption = 1425,
        kIdCount = 1427,
        kIdPage = 1428,
        kIdSite = 1429,
        kIdCurrent = 1466,
    };
    // The options and what OK ends the dialog with for each.
    enum Option : int { kCurrentLink = 1, kCurrentPage = 2, kWholeSite = 4 };
    static constexpr const char* kCaption = "Replace Links";
    static constexpr const char* kCurrentText = "Replace only the &current link?";
    static constexpr const char* kPageText = "Replace all matching links in the current &page?";
    static constexpr const char* kSiteText = "Replace all matching links in the entire &site?";
    static constexpr const char* kNoUndo = "You cannot undo or reverse this action.";

    using Request = ReplaceLinksRequest;

    explicit CReplaceLinksDlg(Request request) : m_request(std::move(request)) {}
    void OnInitDialog();
    // A click on an option: the count line follows it.
    void Select(Option option);
    Option Selected() const { return m_selected; }
    int OnOK() const { return m_selected; }
    static int OnCancel() { return 0; }

    const std::string& CaptionLine() const { return m_captionLine; }
    const std::string& CountLine() const { return m_countLine; }
    bool SiteEnabled() const { return !m_request.noSite; }

private:
    Request m_request;
    Option m_selected = kCurrentLink;
    std::string m_captionLine;
    std::string m_countLine;
};

}  // namespace kirva::desktop
