#include "dralcet/player/PlaybackSentrels.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTree.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/ScriptLogger.h"
#include "platform/core/TextConv.h"
#include "sentrels/SentrelLoader.h"
#include "sentrels/Sentrels.h"

#include <cwchar>
#include <mutex>
#include <set>

namespace dralcet {
namespace {

struct State
{
    std::mutex lock;
    SentrelScopes scopes;
    std::wstring failed;
};

State& Sentrels()
{
    static State state;
    return state;
}

// The page's request and response headers: the first transaction of the
// capture for the page's URI whose status is 200.
void PageHeaders(const std::wstring& pilfer, const CUri& page, std::wstring& request, std::wstring& response)
{
    CXTree tree;
    if (pilfer.empty() || !tree.parse(L"<headers>" + pilfer + L"</headers>"))
        return;
    for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it) {
        if (!it->isNamed(L"transaction"))
            continue;
        const auto uri = createURIObject(it->getAttribute(L"url"), L"", false, false, 0);
        if (!uri || !uri->equals(page, 0))
            continue;
        std::wstring requestText, responseText;
        for (CXTreeNode* child = it->firstChild(); child; child = child->nextSibling()) {
            if (child->isNamed(L"request"))
                requestText = child->text();
            else if (child->isNamed(L"response"))
                responseText = child->text();
        }
        const std::wstring status = responseText.substr(0, responseText.find(L'\r'));
        float version = 0;
        int code = 0;
        wchar_t reason[64] = {};
        if (std::swscanf(status.c_str(), L"HTTP/%f %d %63ls", &version, &code, reason) >= 2 && code == 200) {
            request = requestText;
            response = responseText;
            return;
        }
    }
}

std::wstring FailedElements(const std::wstring& url, const std::vector<CFailedSentrel>& failed)
{
    std::wstring text;
    for (const CFailedSentrel& rule : failed) {
        text += L"\t<FailedSentrel>\n";
        text += L"\t\t<resourceid>" + EscapeXmlValue(url) + L"</resourceid>\n";
        text += L"\t\t<ruleid>" + std::to_wstring(rule.ruleId()) + L"</ruleid>\n";
        text += L"\t\t<testid>" + std::to_wstring(rule.testId()) + L"</testid>\n";
        text += L"\t</FailedSentrel>\n";
    }
    return text;
}

}  // namespace

void ResetPlaybackSentrels()
{
    std::lock_guard guard(Sentrels().lock);
    Sentrels().scopes.clear();
    Sentrels().failed.clear();
}

bool AddPlaybackSentrelScope(SentrelScope scope)
{
    std::lock_guard guard(Sentrels().lock);
    return Sentrels().scopes.insert(std::move(scope)).second;
}

SentrelScopes PlaybackSentrelScopes()
{
    std::lock_guard guard(Sentrels().lock);
    return Sentrels().scopes;
}

bool PlaybackSentrelsRegistered()
{
    std::lock_guard guard(Sentrels().lock);
    return !Sentrels().scopes.empty();
}

std::wstring FailedSentrelText()
{
    std::lock_guard guard(Sentrels().lock);
    return Sentrels().failed;
}

void EvaluateSentrelsOnPage(playback::CMasterTargetIdTable& table, const browser::WindowPtr& window)
{
    if (!window || window->IsFrame() || !PlaybackSentrelsRegistered())
        return;
    if (!table.GetHTMLBufferForScannerOrSentrel(window))
        return;
    const std::wstring url = kirva::AnsiToWide(window->DocumentUrl());
    const std::wstring html = table.CurrentPageHtml();
    CSentrelEngine engine;
    try {
        engine.init(false, nullptr, nullptr, nullptr, nullptr);
    } catch (...) {
        CKirvaRunTime::Warning(1, L"Sentrels could not be loaded for %s", url);
        return;
    }
    const auto uri = createURIObject(url, L"", false, false, 0);
    if (!uri)
        return;
    std::wstring request, response;
    PageHeaders(table.TakePilfer(), *uri, request, response);
    std::vector<CFailedSentrel> failed;
    engine.evaluateAll(SentrelResourceTexts(html, request, response), *uri, PlaybackSentrelScopes(), failed);
    if (failed.empty())
        return;
    const std::wstring text = FailedElements(url, failed);
    std::lock_guard guard(Sentrels().lock);
    Sentrels().failed += text;
}

bool GetAllSentrelsFromDB(std::wstring& rulesOut, std::wstring& testsOut, int taskLogId)
{
    SentrelRules rules;
    SentrelTests tests;
    SentrelNextIds next;
    bool loaded = false;
    try {
        loaded = LoadSentrelsFromPreferences(rules, tests, next, nullptr, nullptr) == 0;
    } catch (...) {
        loaded = false;
    }
    if (!loaded || rules.empty()) {
        CKirvaRunTime::Group1Trace(L"CInterpreter::GetAllSentrelsFromDB() - No sentrels info from loadSentrels().");
        return false;
    }
    std::set<DWORD> ruleIds, testIds;
    for (const SentrelScope& scope : PlaybackSentrelScopes()) {
        for (const SentrelRef& ref : scope.m_refs) {
            const DWORD id = static_cast<DWORD>(ref.id);
            auto rule = rules.find(id);
            if (rule == rules.end()) {
                CKirvaRunTime::Warning(1, L"GetAllSentrelsFromDB() - Sentrel with ID of %d was not found in the database.",
                                       static_cast<int>(ref.id));
                continue;
            }
            if (!ruleIds.insert(id).second)
                continue;
            CStdStr properties;
            rule->second.toText(properties);
            CKirvaRunTime::Group1Trace(L"Inserted Sentrel:\n%s", properties);
            std::vector<DWORD> used;
            rule->second.parseStatement(used);
            testIds.insert(used.begin(), used.end());
        }
    }
    for (DWORD id : ruleIds)
        rulesOut += rules.at(id).toTaskXml(taskLogId);
    for (DWORD id : testIds)
        if (auto test = tests.find(id); test != tests.end())
            testsOut += test->second.toTaskXml(taskLogId);
    return true;
}

}  // namespace dralcet
