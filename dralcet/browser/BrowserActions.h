// What the player's steps do to a browser window and test on its document:
// navigate, find an element, fill text fields and text areas, set check boxes
// and radio buttons, pick an item of a list, fire an element's events, and
// look for a text or an image on the page. Each operation answers a plain
// success flag and traces its start and outcome; the step's report is the
// caller's. Elements recorded with a hash are found by CDomSearch near their
// recorded position.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/browser/DomDocument.h"
#include "platform/core/WinTypes.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dralcet::browser {

// Navigate's answers that GoToUrl tells apart.
inline constexpr HRESULT kRpcServerUnavailable = static_cast<HRESULT>(0x800706BA);
inline constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x80070057);

class CBrowserActions
{
public:
    // The pause between navigation attempts (tests count them instead).
    using Pause = std::function<void(std::chrono::milliseconds)>;
    explicit CBrowserActions(Pause pause = {});

    // The package's session-variable rules, handed to every search by hash.
    void SetSessionVariables(std::wstring text) { m_sessionVariables = std::move(text); }

    // Starts a navigation that reads nothing from the cache (the wait for the
    // page is the caller's). A browser that does not answer is tried three
    // times in all, a second apart; on failure `error` says why.
    bool GoToUrl(const std::wstring& url, BrowserWindow* window, std::wstring& error);

    // The element of `tag` at `position`, or, with a hash, the element the
    // search finds near it (falling back to an element of the tag at the
    // position when the hash matches nothing).
    std::optional<DomElement> FindAnElement(DomDocument* document, int position, const std::wstring& tag,
                                            const std::wstring& hash);

    // Form fields by position. A text goes only into an input of type text or
    // password; boxes and buttons are set directly, without a click.
    bool InsertTextIntoForm(DomDocument* document, int position, const std::wstring& text, const std::wstring& hash);
    // The same for a password: its traces show a mask in place of the text.
    bool InsertPasswordIntoForm(DomDocument* document, int position, const std::wstring& password,
                                const std::wstring& hash);
    bool InsertIntoTextArea(DomDocument* document, int position, const std::wstring& text);
    bool ChangeCheckBoxState(DomDocument* document, int position, bool checked);
    bool SelectRadioButton(DomDocument* document, int position, bool checked);
    // Sets the list's index, then fires its onchange and onclick handlers
    // when it has them. With a hash the list must be found by it.
    bool SelectPullDownItem(DomDocument* document, int position, int index, const std::wstring& hash);

    // Fires one event ("onclick") of the element at a position.
    bool FireHTMLElementEvent(DomDocument* document, int position, const std::wstring& event);
    // Fires each named event the element has a handler for, in order.
    void FireElementEvents(DomDocument* document, int position, const std::vector<std::wstring>& events);

    // Text tests on the body's rendered text (a plain substring search).
    bool PresenceOfText(DomDocument* document, bool caseSensitive, const std::wstring& text);
    bool AbsenceOfText(DomDocument* document, bool caseSensitive, const std::wstring& text);
    // The body's background as written, or an image whose resolved source
    // equals the URL in any case.
    bool ImageOnPage(DomDocument* document, const std::wstring& url);

private:
    std::optional<DomElement> Find(DomDocument* document, int position, const std::string& tag,
                                   const std::wstring& hash, bool tagTest);
    // A check box or radio button set directly (no click), with its texts.
    struct BoxTexts
    {
        const wchar_t* start;
        const wchar_t* badArguments;
        const wchar_t* done;
    };
    // `shown`: the text as traces may show it.
    bool InsertText(DomDocument* document, int position, const std::wstring& text, const std::wstring& hash,
                    const std::wstring& shown);
    bool SetBox(DomDocument* document, int position, bool checked, const wchar_t* type, const BoxTexts& texts);
    // The page text, lower-cased unless case counts; nothing without one.
    std::optional<std::wstring> PageText(DomDocument* document, bool caseSensitive);

    Pause m_pause;
    std::wstring m_sessionVariables;
};

}  // namespace dralcet::browser
