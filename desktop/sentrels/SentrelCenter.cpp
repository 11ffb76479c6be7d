#include "desktop/sentrels/SentrelCenter.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/registry/Registry.h"
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>

namespace kirva::desktop::sentrels {

namespace {
constexpr char kSource[] = "SentrelCenter";
}

bool SentrelCenterInstalled()
{
    // Opened, never made: asking must not install it.
    static const bool installed = [] {
        reg::HKEY key = nullptr;
        if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kSentrelCenterKey, reg::KEY_READ, key) != ERROR_SUCCESS)
            return false;
        reg::RegCloseKey(key);
        return true;
    }();
    return installed;
}

MatchColour MatchBackground(int expressionIndex)
{
    static constexpr MatchColour colours[] = {{0, 255, 0},     {255, 128, 128}, {192, 192, 192},
                                              {255, 128, 192}, {128, 128, 192}, {128, 128, 255}};
    return colours[std::clamp(expressionIndex, 0, 5)];
}

CLogicalOpModel::CLogicalOpModel(std::string statement, DWORD testId)
    : m_previous(std::move(statement)), m_testId(testId)
{
    OnAnd();
}

void CLogicalOpModel::OnAnd()
{
    m_op = 0;
    m_result = m_previous + " & " + std::to_string(static_cast<int>(m_testId));
}

void CLogicalOpModel::OnOr()
{
    m_op = 1;
    m_result = m_previous + " | " + std::to_string(static_cast<int>(m_testId));
}

std::string RulesUsingTestText(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += entry + "\r\n";
    return text;
}

CSentrelCenter::CSentrelCenter(CStartupParms2* parameters, ISentrelEditor* editor, ISentrelCenterUi* ui)
    : m_parameters(parameters), m_editor(editor), m_ui(ui)
{
    if (!parameters || !editor || !ui) {
        CKirvaRunTime::Error(L"Invalid parameters passed to CSentrelCenter()");
        throw CKirvaRunTime::CRuntimeException(L"Invalid parameters passed to CSentrelCenter()", __FILE__, __LINE__);
    }
    int result = 1;
    try {
        result = LoadSentrelsFromTree(parameters->extended_settings, m_rules, m_tests, m_nextIds);
    } catch (const std::exception& e) {
        // A stored test whose expression does not compile.
        CKirvaRunTime::Error(L"The Sentrels of the settings cannot be read: %s", AnsiToWide(e.what()));
    }
    if (result != 0) {
        VerifyFailed(kSource, __LINE__);
        m_rules.clear();
        m_tests.clear();
        m_nextIds = SentrelNextIds{};
        m_unreadable = true;
    }
    m_testPage = std::make_unique<CSentrelTestPage>(*this);
    m_rulePage = std::make_unique<CSentrelPage>(*this);
    m_setsPage = std::make_unique<CSentrelSetsPage>(*this);
}

int CSentrelCenter::DoModal()
{
    CKirvaRunTime::Error(L"This dialog should only be modeless");
    return 3;
}

void CSentrelCenter::OnInitDialog()
{
    RefreshSentrelTree();
    RefreshTestTree();
    // The sheet creates its first page's window with it.
    m_testPage->OnInitDialog();
}

void CSentrelCenter::UpdateDoneButton()
{
    m_doneEnabled = m_testPage->mode() == kModeView && m_rulePage->mode() == kModeView;
    Changed();
}

void CSentrelCenter::RefreshTestTree()
{
    m_testTree.clear();
    for (const auto& [id, test] : m_tests)
        m_testTree.emplace_back(id, fmt::Narrow("%d - %s", static_cast<int>(id), WideToAnsi(test.fields().description)));
    Changed();
}

void CSentrelCenter::RefreshSentrelTree()
{
    m_ruleTree.BeginUpdate();
    m_ruleTree.DeleteAll();
    for (const auto& [id, rule] : m_rules)
        m_ruleTree.AddRule(&rule);
    m_ruleTree.EndUpdate();
    Changed();
}

widgets::TreeItem CSentrelCenter::SelectSentrel(DWORD ruleId)
{
    return m_ruleTree.SelectRule(ruleId);
}

void CSentrelCenter::CollectSentrelsUsingTest(std::vector<std::string>& out, DWORD testId) const
{
    for (const auto& [id, rule] : m_rules) {
        std::vector<DWORD> ids;
        rule.parseStatement(ids);
        if (std::find(ids.begin(), ids.end(), testId) != ids.end())
            out.push_back(fmt::Narrow("%s (%d)", WideToAnsi(rule.fields().name), static_cast<int>(id)));
    }
}

void CSentrelCenter::OnTestSelected(DWORD testId)
{
    const auto it = m_tests.find(testId);
    if (it != m_tests.end())
        m_testPage->ShowTest(it->second);
}

void CSentrelCenter::OnTestDoubleClicked(DWORD testId)
{
    const auto it = m_tests.find(testId);
    if (testId != 0 && it != m_tests.end())
        m_rulePage->AppendTest(it->second);
}

void CSentrelCenter::OnRuleSelected(widgets::TreeItem item)
{
    if (item != 0)
        m_rulePage->ShowSentrel(item);
}

void CSentrelCenter::OnExport()
{
    CXTree& settings = m_parameters->extended_settings;
    CXTreeNode* top = CXTree::findChild(settings.root(), L"extended_settings", nullptr, nullptr, nullptr, true);
    CXTreeNode* prefs = top ? CXTree::findChild(top, L"sentrels_prefs", nullptr, nullptr, nullptr, true) : nullptr;
    if (!prefs || !prefs->firstChild() || !prefs->firstChild()->firstChild()) {
        m_ui->Message(texts::kNothingToExport, kMbOk | kMbIconStop);
        return;
    }
    const std::string path = m_ui->SaveFileName("xml", "ExportedSentrels", texts::kExportFilter);
    if (path.empty())
        return;
    CXTree exported;
    settings.copySubtree(prefs, exported);
    if (!exported.SaveXTreeToFile(AnsiToWide(path).c_str(), false, true))
        CKirvaRunTime::Error(L"The Sentrels could not be exported to %s", AnsiToWide(path));
}

void CSentrelCenter::OnDone()
{
    // Stored rules that could not be read are not replaced by nothing: only
    // rules and tests made here take their place.
    const bool edited = m_testPage->changed() || m_rulePage->changed();
    if (m_unreadable && !edited)
        CKirvaRunTime::Warning(1, L"The stored Sentrels could not be read and are kept as they are.");
    else if (SaveSentrelsToPreferences(*m_parameters, m_rules, m_tests, m_nextIds) != 0)
        VerifyFailed(kSource, __LINE__);
    m_testPage->SaveExpressionHistory();
    if (m_testPage->changed() || m_rulePage->changed() || m_setsPage->changed()) {
        if (m_ui->Message(texts::kRescan, kMbYesNo | kMbIconInformation) == kIdYes)
            m_ui->PostCommand(kCmdStartScan);
    }
}

}  // namespace kirva::desktop::sentrels
