// The rules of the link-repair dialogs that the site's file operations show:
// "Lenvix" (327) asking whether and how to repair links, its Details window
// (329) and the undo confirmation (330). Each holds what its window shows and
// what its buttons end it with; a Qt window draws it.
#pragma once

#include "desktop/FileOpsPorts.h"

#include <string>

namespace kirva::desktop {

class CLenvixDlg
{
public:
    // Control ids of the dialog.
    enum Control : int {
        kIdOk = 1,
        kIdCancel = 2,
        kIdTitle = 1424,
        kIdMessage = 1425,
        kIdExplanation = 1426,
        kIdRepair = 1427,
        kIdNoRepair = 1428,
        kIdPlaceholder = 1429,
        kIdDetails = 1430,
        kIdHelp = 57670,
    };
    static constexpr const char* kRepairText = " Automatically &repair all links?";
    static constexpr const char* kNoRepairText = " Perform the operation but do &not repair any links?";
    static constexpr const char* kMovedPlaceholderText = "Leave \"This page has &moved\" messages.";

    explicit CLenvixDlg(const LenvixRequest& request) : m_request(request) {}

    // Fills the texts and the controls' states from the request.
    void OnInitDialog();
    // What OK ends the dialog with: the bits of the checked controls.
    int OnOK() const;
    // Cancel ends it with 0, not the usual cancel code.
    static int OnCancel() { return 0; }

    void SetRepair(bool repair)
    {
        m_repair = repair;
        m_noRepair = !repair;
    }
    void SetPlaceholder(bool placeholder) { m_placeholder = placeholder; }

    const std::string& Title() const { return m_title; }
    const std::string& Message() const { return m_message; }
    const std::string& Explanation() const { return m_explanation; }
    const std::string& PlaceholderText() const { return m_placeholderText; }
    const std::string& Details() const { return m_request.details; }
    bool Repair() const { return m_repair; }
    bool NoRepair() const { return m_noRepair; }
    bool Placeholder() const { return m_placeholder; }
    bool RadiosEnabled() const { return m_radiosEnabled; }
    bool PlaceholderEnabled() const { return m_placeholderEnabled; }
    bool DetailsEnabled() const { return m_detailsEnabled; }

private:
    LenvixRequest m_request;
    std::string m_title;
    std::string m_message;
    std::string m_explanation;
    std::string m_placeholderText = kMovedPlaceholderText;
    bool m_repair = true;
    bool m_noRepair = false;
    bool m_placeholder = false;
    bool m_radiosEnabled = true;
    bool m_placeholderEnabled = true;
    bool m_detailsEnabled = true;
};

// The engine's details text, read-only, with OK and Print.
class CDetailsDlg
{
public:
    enum Control : int { kIdOk = 1, kIdText = 1432, kIdPrint = 1433 };
    static constexpr const char* kCaption = "Details";

    explicit CDetailsDlg(std::string text) : m_text(std::move(text)) {}
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

class CConfirmUndoDlg
{
public:
    enum Control : int { kIdYes = 6, kIdNo = 7, kIdText = 1023 };
    static constexpr const char* kCaption = "Confirm Undo";

    // The question, an empty line and what the undo takes back.
    void SetMessage(const std::string& question, const std::string& description)
    {
        m_text = question + "\r\n\r\n" + description;
    }
    const std::string& Text() const { return m_text; }
    // Yes is 1, No (and Escape) 2.
    static int ResultOf(int control) { return control == kIdYes ? 1 : 2; }

private:
    std::string m_text;
};

}  // namespace kirva::desktop
