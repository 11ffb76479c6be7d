// What the step dialogs' tests share: a script parser writing a package as the
// recorder's does, the steps it holds so far, and answers for the dialogs'
// questions.
#pragma once

#include "dralcet/recorder/steps/StepRules.h"
#include "dralcet/recorder/steps/tests/PackageSteps.h"
#include "dralcet/scriptparser/Parser.h"

#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <deque>

namespace dralcet::recorder::testing {

struct ScriptedUi : StepUi
{
    std::deque<bool> answers;  // for AskYesNo; an empty list answers yes
    std::vector<std::wstring> asked, told;
    std::vector<unsigned long> helped;
    bool AskYesNo(const std::wstring& text, const std::wstring&) override
    {
        asked.push_back(text);
        if (answers.empty())
            return true;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Tell(const std::wstring& text, const std::wstring&) override { told.push_back(text); }
    bool Help(const std::wstring&, unsigned long context) override
    {
        helped.push_back(context);
        return false;
    }
};

// Three rules in the global preferences: 1 "Links", 2 "Titles", 3 "Images".
inline const wchar_t kRuleBase[] =
    L"<sentrels_prefs nextRuleID=\"4\" nextTestID=\"12\"><sentrels>"
    L"<sentrel v=\"1\"><sentrel_id>1</sentrel_id><sentrel_severity>2</sentrel_severity>"
    L"<sentrel_name>Links</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>11</sentrel_statement><sentrel_category>Pages</sentrel_category>"
    L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>2</sentrel_id><sentrel_severity>1</sentrel_severity>"
    L"<sentrel_name>Titles</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>11</sentrel_statement><sentrel_category>Pages</sentrel_category>"
    L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
    L"<sentrel v=\"1\"><sentrel_id>3</sentrel_id><sentrel_severity>1</sentrel_severity>"
    L"<sentrel_name>Images</sentrel_name><sentrel_description></sentrel_description>"
    L"<sentrel_statement>11</sentrel_statement><sentrel_category>Media</sentrel_category>"
    L"<sentrel_siteruleresourceid></sentrel_siteruleresourceid></sentrel>"
    L"</sentrels><sentrel_tests>"
    L"<sentrel_test><sentrelt_id>11</sentrelt_id><sentrelt_description>a</sentrelt_description>"
    L"<sentrelt_regex count=\"0\" op=\"2\" flags=\"0\">&lt;a </sentrelt_regex></sentrel_test>"
    L"</sentrel_tests></sentrels_prefs>";

class StepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\KirvaRecorder", L"service");
        kvtprefs::resetProcessState();
        ASSERT_TRUE(catalog.ready());
        ASSERT_EQ(parser->InitializeForOutput(L"Pkg", L"DOM\\user", 4, 0, L""), S_OK);
    }
    void TearDown() override
    {
        kvtprefs::resetProcessState();
        CKirvaRunTime::StopRuntime();
    }
    void StoreRules(const wchar_t* ruleBase = kRuleBase)
    {
        ASSERT_EQ(CComponentPrefs().setPreferences(5, L"Sentrels", ruleBase), 0);
    }
    std::wstring Steps() { return PackageSteps(*parser); }

    kirva::testing::TempHome home;
    kvtdb::testing::TestCatalog catalog{kvtdb::DbBackEnd::Sqlite};
    kirva::com::ComPtr<CParser> parser = kirva::com::MakeComObject<CParser>();
    ScriptedUi ui;
};

}  // namespace dralcet::recorder::testing
