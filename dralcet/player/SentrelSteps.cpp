// The Sentrel nodes of a package: each names a page path and the rules that
// apply under it; the package result lists the rules that failed.
#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackSentrels.h"
#include "platform/core/TextConv.h"

#include <cwchar>

namespace dralcet {
namespace {

constexpr DWORD kCatSentrels = 0x40000000;

}  // namespace

void CInterpreter::ReportSentrelNodeFailure(const std::wstring& text)
{
    if (m_logger)
        m_logger->WriteActionTag(text, false, ElementStamp(), L"n/a");
    SendFeedback(text);
    m_errorText = text;
    RecordFailedOperation(L"TextTest", text);
}

bool CInterpreter::AddSentrelTests(LONG sentrel)
{
    LONG matchPair = 0, attributes = 0;
    BSTR name;
    // The reader leaves the more-flag as it was when it finds a child.
    INT more = 1;
    if (m_parser->GetChild(sentrel, &matchPair, &name, &more, &attributes) != S_OK || !more || matchPair <= 0) {
        ReportSentrelNodeFailure(L"Sentrels must have children");
        return false;
    }
    if (kirva::AsciiLower(std::wstring(name)) != L"match_pair") {
        ReportSentrelNodeFailure(L"command token following sentrel must be Match_Pair");
        return false;
    }
    // The first attribute holds the path, whatever its name.
    std::wstring path;
    {
        BSTR attribute, value;
        INT moreAttributes = 0;
        if (attributes > 0 && m_parser->GetAttribNameandValue(attributes, &attribute, &value, &moreAttributes) == S_OK &&
            moreAttributes)
            path = value;
    }
    LONG child = 0, childAttributes = 0;
    BSTR childName;
    more = 1;
    if (m_parser->GetChild(matchPair, &child, &childName, &more, &childAttributes) != S_OK || !more || child <= 0) {
        ReportSentrelNodeFailure(L"MatchPair must have children");
        return false;
    }
    SentrelScope scope;
    scope.matchPair().setAttributeString(L"path", path);
    CKirvaRunTime::Trace(kCatSentrels, L"adding Sentrel Test for path %s", path);
    for (;;) {
        if (kirva::AsciiLower(std::wstring(childName)) == L"sentrelid") {
            BSTR text;
            std::wstring id;
            if (m_parser->GetNodeValue(child, &text) == S_OK)
                id = text;
            CKirvaRunTime::Trace(kCatSentrels, L"adding Sentrel ID %s", id);
            scope.m_refs.push_back({static_cast<LONG>(std::wcstol(id.c_str(), nullptr, 10)), L""});
        }
        more = 0;
        if (m_parser->GetNextSibling(child, &child, &childName, &more, &childAttributes) != S_OK || !more || child <= 0)
            break;
    }
    AddPlaybackSentrelScope(std::move(scope));
    return true;
}

void CInterpreter::WriteSentrelResults()
{
    const std::wstring failed = FailedSentrelText();
    if (failed.empty() || !m_logger)
        return;
    std::wstring rules, tests;
    GetAllSentrelsFromDB(rules, tests, m_taskLogId);
    CKirvaRunTime::Group1Trace(L"Sentrels: %s", rules);
    CKirvaRunTime::Group1Trace(L"allTests: %s", tests);
    m_logger->LogResult(L"<Sentrels>" + rules + L"</Sentrels>");
    m_logger->LogResult(L"<SentrelTests>" + tests + L"</SentrelTests>");
    m_logger->LogResult(L"<FailedSentrels>" + failed + L"</FailedSentrels>");
}

}  // namespace dralcet
