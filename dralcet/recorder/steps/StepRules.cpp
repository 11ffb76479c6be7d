#include "dralcet/recorder/steps/StepRules.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/TextUtils.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace dralcet::recorder {

namespace {

constexpr DWORD kDialogTrace = 0x80;

std::wstring Cut(const std::wstring& text, std::size_t longest)
{
    return text.size() > longest ? text.substr(0, longest) : text;
}

}  // namespace

TextTestRules::TextTestRules(IParser* parser, std::wstring targetId, std::wstring selectedText)
    : m_parser(parser), m_targetId(std::move(targetId)), m_selected(std::move(selectedText))
{
}

bool TextTestRules::Ok(const std::wstring& text, bool caseSensitive, bool presence)
{
    const std::wstring wanted = Cut(text, kLongestText);
    if (wanted.empty())
        return false;
    if (m_parser)
        m_parser->TextTest(wanted, m_targetId, caseSensitive ? 1 : 0, presence ? 1 : 0);
    return true;
}

std::wstring DateTestRules::Offset(bool plus, const std::wstring& days)
{
    if (days == L"0")
        return L"0";
    return (plus ? L"+" : L"-") + days + L"d";
}

void DateTestRules::Ok(bool today, bool plus, const std::wstring& days, const std::wstring& format)
{
    if (m_parser)
        m_parser->Datetest(Type(today), Offset(plus, Cut(days, kLongestDays)), Cut(format, kLongestFormat));
}

int SleepRules::Seconds(const std::wstring& text)
{
    const long long value = LeadingInteger(text);
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

void SleepRules::Ok(const std::wstring& text)
{
    if (m_parser)
        m_parser->Sleep(Seconds(text));
}

SentrelSetRules::SentrelSetRules(IParser* parser, std::wstring pageUrl, StepUi& ui, std::string programFolder)
    : m_parser(parser), m_pageUrl(std::move(pageUrl)), m_ui(ui), m_programFolder(std::move(programFolder))
{
    Load();
}

SentrelSetRules::~SentrelSetRules()
{
    // The rule-management program runs on; a child that already ended is reaped.
    for (pid_t pid : m_started) {
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
}

void SentrelSetRules::Load()
{
    SentrelNextIds next;
    try {
        if (LoadSentrelsFromPreferences(m_rules, m_tests, next, nullptr, nullptr) != 0)
            CKirvaRunTime::Trace(kDialogTrace, L"Sentrels could not be read from the preferences");
    } catch (const std::exception&) {
        // A test whose pattern does not compile: the rules read so far stay.
        CKirvaRunTime::Trace(kDialogTrace, L"Sentrels of the preferences hold a test that does not compile");
    }
}

std::wstring SentrelSetRules::Caption() const
{
    if (!HasPageUrl())
        return L"Sentrels";
    return L"Sentrels\u2122  to apply to all or only  " + m_pageUrl;
}

std::wstring SentrelSetRules::Shown(const std::wstring& path) { return path == kAllPages ? L"ALL" : path; }

std::wstring SentrelSetRules::PathFor(bool allPages) const
{
    return allPages || !HasPageUrl() ? std::wstring(kAllPages) : m_pageUrl;
}

SentrelSetRules::Added SentrelSetRules::AddSet(bool allPages, const std::vector<DWORD>& selectedRules)
{
    const std::wstring path = PathFor(allPages);
    if (m_sets.count(path) && !m_ui.AskYesNo(kTextReplaceSet, kRecorderCaption))
        return Added::Declined;
    if (selectedRules.empty()) {
        m_sets.erase(path);
        m_ui.Tell(kTextSelectSentrels, kRecorderCaption);
        return Added::NothingSelected;
    }
    Set& set = m_sets[path];
    set.path = path;
    set.ruleIds = selectedRules;
    return Added::Added;
}

bool SentrelSetRules::RemoveSet(const std::wstring& path) { return m_sets.erase(path) > 0; }

void SentrelSetRules::Refresh()
{
    m_rules.clear();
    m_tests.clear();
    Load();
}

bool SentrelSetRules::ManageSentrels()
{
    const std::string folder = m_programFolder.empty() ? kirva::kernel::ProgramFolder() : m_programFolder;
    std::string program = folder;
    if (!program.empty() && program.back() != '/')
        program += '/';
    program += kirva::WideToUtf8(kToolsProgram);
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int rc = folder.empty() ? ENOENT : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        CKirvaRunTime::Trace(kDialogTrace, L"could not start %s: %d", kirva::AnsiToWide(program), rc);
        m_ui.Tell(kirva::fmt::Wide(kTextToolsNotStarted, kirva::AnsiToWide(program)), kRecorderCaption);
        return false;
    }
    m_started.push_back(pid);
    return true;
}

void SentrelSetRules::Ok()
{
    if (!m_parser)
        return;
    for (const auto& [path, set] : m_sets) {
        if (set.ruleIds.empty())
            continue;
        auto nameOf = [this](DWORD id) {
            const auto it = m_rules.find(id);
            return it == m_rules.end() ? std::wstring() : std::wstring(it->second.fields().name);
        };
        m_parser->StartSentrels(L"match_pair", path, std::to_wstring(set.ruleIds.front()), nameOf(set.ruleIds.front()));
        for (std::size_t i = 1; i < set.ruleIds.size(); ++i)
            m_parser->AddSentrelID(std::to_wstring(set.ruleIds[i]), nameOf(set.ruleIds[i]),
                                   i + 1 == set.ruleIds.size() ? 1 : 0);
    }
    m_parser->EndSentrels();
}

}  // namespace dralcet::recorder
