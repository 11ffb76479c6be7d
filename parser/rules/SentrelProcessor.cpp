#include "parser/rules/SentrelProcessor.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTree.h"
#include "parser/chain/BuiltInParsers.h"
#include "parser/script/BufferText.h"
#include "sentrels/SentrelScope.h"
#include "sentrels/Sentrels.h"

#include <algorithm>
#include <new>
#include <set>
#include <stdexcept>
#include <vector>

namespace parser {

namespace {

constexpr char kSource[] = "SentrelProcessor.cpp";

CStdStr TextField(IAggregateData& record, const wchar_t* name)
{
    CStdStr text;
    record.getField(name, &text, kFieldString);
    return text;
}

}  // namespace

int CSentrelProcessor::processBuffer(IAggregateData::CaddyBuffer* buffer, IAggregateData* record, const wchar_t*)
{
    try {
        // The page's wide text is made only for rules that read it.
        if (!BufferHasText(*buffer))
            return kNothingToProcess;
        CStartupParms2* parameters = record->getStartupParameters();
        const CUri* uri = record->getUri();
        if (!parameters || !uri)
            throw std::runtime_error("The record has no scan settings or no address.");

        CSentrelEngine engine;
        // The scan's settings document keeps its rule base in the extended settings.
        engine.init(false, parameters, &parameters->extended_settings, keepAlive, this);
        const auto takesThePage = [uri](const SentrelScope& scope) { return uriMatchesMatchPair(scope, *uri); };
        std::vector<CFailedSentrel> failed;
        // The texts are copies, which test runs that overstay their time may
        // outlive this call with: made only when some scope's rules read them.
        if (std::ranges::any_of(parameters->Sentrels, takesThePage)) {
            const SentrelResourceTexts texts(std::wstring(BufferText(*buffer)), TextField(*record, L"request_header"),
                                             TextField(*record, L"response_header"));
            engine.evaluateAll(texts, *uri, parameters->Sentrels, failed);
        }

        int resourceId = 0;
        if (!record->getField(L"resource_id", &resourceId, kFieldInt))
            VerifyFailed(kSource, __LINE__);

        // Site rules are not failures of the page; the page only cannot be
        // the one that satisfies them.
        std::set<DWORD> failedSiteRules;
        std::erase_if(failed, [&failedSiteRules](const CFailedSentrel& entry) {
            if (!CSentrelEngine::isSiteRule(entry.ruleId()))
                return false;
            failedSiteRules.insert(entry.ruleId());
            return true;
        });
        for (const SentrelScope& scope : parameters->Sentrels) {
            if (!takesThePage(scope))
                continue;
            for (const SentrelRef& ref : scope.m_refs) {
                const auto ruleId = static_cast<DWORD>(ref.id);
                // The first page that satisfies a site rule becomes its site resource.
                if (!failedSiteRules.count(ruleId))
                    CSentrelEngine::claimSiteRule(ruleId, static_cast<DWORD>(resourceId));
            }
        }

        for (const CFailedSentrel& entry : failed)
            record->addFailedRule(entry);
        if (!failed.empty()) {
            const ULONG keep = 1;
            record->setField(L"keep_buffer", &keep, kFieldULong);
        }
    } catch (...) {
        CKirvaRunTime::Error(L"Sentrel processing threw an unhandled exception.\n");
        return kFailed;
    }
    return kProcessed;
}

CDataParser* CSentrelProcessor::create(IJobManagement* jobs) { return new (std::nothrow) CSentrelProcessor(jobs); }

const wchar_t* CSentrelProcessor::getGuid() { return kRulesProcessorGuid; }

bool CSentrelProcessor::configure(const CXTree& globalSettings, const CXTree& scanSettings, CXTree&)
{
    const CXTreeNode* source = CXTree::findChild(scanSettings.root(), L"source");
    if (!source)
        source = CXTree::findChild(globalSettings.root(), L"source");
    // 1: the rules come with the startup parameters; 0: from the database.
    CSentrelEngine::setRuleSource(source && source->text() != L"database" ? 1 : 0);
    return true;
}

ParserStatics CSentrelProcessor::statics() { return {create, nullptr, getGuid, configure}; }

void CSentrelProcessor::keepAlive(void* processor)
{
    if (IJobManagement* jobs = static_cast<CSentrelProcessor*>(processor)->m_pJobs)
        jobs->keepAlive(0);
}

}  // namespace parser
