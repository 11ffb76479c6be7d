// What the recorder's step dialogs decide, apart from their widgets: the text
// test, the date test, the pause and the Sentrel sets. Each writes its step
// through the script parser when the user confirms, and nothing otherwise.
// The Qt dialogs (StepDialogs.h) only read their controls and call these.
#pragma once

#include "dralcet/scriptparser/ParserInterfaces.h"
#include "sentrels/SentrelLoader.h"

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dralcet::recorder {

// The questions and notices of the dialogs, and their help, so that tests
// answer them without a display.
class StepUi
{
public:
    virtual ~StepUi() = default;
    virtual bool AskYesNo(const std::wstring& text, const std::wstring& caption) = 0;
    virtual void Tell(const std::wstring& text, const std::wstring& caption) = 0;
    // Opens the help topic; false when the help could not be shown.
    virtual bool Help(const std::wstring& file, unsigned long context) = 0;
};

inline constexpr const wchar_t* kRecorderCaption = L"KirvaRecorder";
inline constexpr const wchar_t* kHelpFile = L"KirvaCentral.hlp";
inline constexpr unsigned long kTextTestHelp = 139467;
inline constexpr unsigned long kDateTestHelp = 139469;
inline constexpr unsigned long kSentrelsHelp = 139470;

class TextTestRules
{
public:
    static constexpr std::size_t kLongestText = 255;
    // The parser is not owned; the target id names the window the text was
    // selected in.
    TextTestRules(IParser* parser, std::wstring targetId, std::wstring selectedText);
    const std::wstring& initialText() const { return m_selected; }
    // OK: false (the dialog stays open, nothing written) for an empty text;
    // else the step is written and the dialog closes.
    bool Ok(const std::wstring& text, bool caseSensitive, bool presence);

private:
    IParser* m_parser;
    std::wstring m_targetId;
    std::wstring m_selected;
};

class DateTestRules
{
public:
    static constexpr std::size_t kLongestDays = 9;
    static constexpr std::size_t kLongestFormat = 19;
    explicit DateTestRules(IParser* parser) : m_parser(parser) {}
    // "today" or "bd" (last business day).
    static std::wstring Type(bool today) { return today ? L"today" : L"bd"; }
    // "0" for the days text "0" whatever the sign; else sign, text and "d".
    // The text is not checked for being a number.
    static std::wstring Offset(bool plus, const std::wstring& days);
    void Ok(bool today, bool plus, const std::wstring& days, const std::wstring& format);

private:
    IParser* m_parser;
};

class SleepRules
{
public:
    explicit SleepRules(IParser* parser) : m_parser(parser) {}
    // The edit's text as a signed number: leading blanks, a sign and digits;
    // anything else gives 0, and what does not fit is cut to the int range.
    static int Seconds(const std::wstring& text);
    void Ok(const std::wstring& text);

private:
    IParser* m_parser;
};

// The Sentrel sets of the script: each names a path (the page's URL, or "/"
// for all pages) and the rules to check there, at most one set per path,
// ordered by path.
class SentrelSetRules
{
public:
    struct Set
    {
        std::wstring path;
        DWORD type = 0;
        DWORD flags = 0;
        std::vector<DWORD> ruleIds;  // in selection order
    };
    enum class Added { Added, Declined, NothingSelected };

    static constexpr const wchar_t* kAllPages = L"/";
    static constexpr const wchar_t* kToolsProgram = L"KirvaToolsCenter.exe";

    // Loads the rules of the global preferences. `programFolder` empty: the
    // folder of the running program (where the rule-management program lies).
    SentrelSetRules(IParser* parser, std::wstring pageUrl, StepUi& ui, std::string programFolder = {});
    ~SentrelSetRules();
    SentrelSetRules(const SentrelSetRules&) = delete;
    SentrelSetRules& operator=(const SentrelSetRules&) = delete;

    const std::wstring& pageUrl() const { return m_pageUrl; }
    bool HasPageUrl() const { return !m_pageUrl.empty(); }
    std::wstring Caption() const;
    const SentrelRules& rules() const { return m_rules; }
    const std::map<std::wstring, Set>& sets() const { return m_sets; }
    // A set's text in the set tree: "ALL" for all pages.
    static std::wstring Shown(const std::wstring& path);

    // The path Add Set uses: all pages when asked for or without a page URL.
    std::wstring PathFor(bool allPages) const;
    // Replacing a set is asked first; an empty selection removes the path's
    // set (an existing one too) and says so.
    Added AddSet(bool allPages, const std::vector<DWORD>& selectedRules);
    bool RemoveSet(const std::wstring& path);
    // Loads the rules and tests again from the preferences.
    void Refresh();
    // Starts the rule-management program from the program folder, without
    // waiting for it; false (and the user told) when it could not be started.
    bool ManageSentrels();
    // Writes every set in path order and the closing step.
    void Ok();

private:
    void Load();

    IParser* m_parser;
    std::wstring m_pageUrl;
    StepUi& m_ui;
    std::string m_programFolder;
    SentrelRules m_rules;
    SentrelTests m_tests;
    std::map<std::wstring, Set> m_sets;
    std::vector<pid_t> m_started;
};

// String 352, 355, 356 and 357.
inline constexpr const wchar_t* kTextAddSet = L"&Add Set";
inline constexpr const wchar_t* kTextUpdateSet = L"Upd&ate Set";
inline constexpr const wchar_t* kTextSelectSentrels = L"Please select one or more Sentrels.";
inline constexpr const wchar_t* kTextReplaceSet =
    L"A set of Sentrels\u2122 already exists for this path.\r\n\r\nReplace with the new set?";
// Told when the rule-management program cannot be started; %s is its path.
inline constexpr const wchar_t* kTextToolsNotStarted =
    L"The Sentrels\u2122 cannot be managed: the program \"%s\" could not be started.";

}  // namespace dralcet::recorder
