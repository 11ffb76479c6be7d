// The three pages of the Sentrel centre: tests (with their run on the source
// view's page), rules and sets.
#include "desktop/sentrels/SentrelCenter.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "desktop/ProgramSettings.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "sentrels/Sentrels.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <algorithm>
#include <charconv>
#include <cwctype>

namespace kirva::desktop::sentrels {

namespace {

constexpr UINT kMbOkCancel = 0x1;
constexpr UINT kMbIconQuestion = 0x20;
constexpr char kSection[] = "Settings";
// More matches than this, or a longer text, and the colouring shows its progress.
constexpr std::size_t kQuietMatches = 50;
constexpr std::size_t kQuietTextLength = 4096;
// The sets tree reads item texts back up to this length.
constexpr std::size_t kItemTextLength = 512;

std::wstring Wide(const std::string& text)
{
    return AnsiToWide(text);
}

std::string Narrow(const std::wstring& text)
{
    return WideToAnsi(text);
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    const std::wstring x = Wide(a).substr(0, kItemTextLength), y = Wide(b).substr(0, kItemTextLength);
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](wchar_t l, wchar_t r) {
               return std::towlower(static_cast<wint_t>(l)) == std::towlower(static_cast<wint_t>(r));
           });
}

bool LessIgnoringCase(const std::string& a, const std::string& b)
{
    const std::wstring x = Wide(a), y = Wide(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](wchar_t l, wchar_t r) {
        return std::towlower(static_cast<wint_t>(l)) < std::towlower(static_cast<wint_t>(r));
    });
}

// Inserts an item among its siblings in the order of the texts.
CSentrelSetsPage::Item& InsertSorted(std::vector<CSentrelSetsPage::Item>& items, CSentrelSetsPage::Item item)
{
    const auto at = std::upper_bound(items.begin(), items.end(), item, [](const auto& a, const auto& b) {
        return LessIgnoringCase(a.text, b.text);
    });
    return *items.insert(at, std::move(item));
}

struct BusyScope
{
    explicit BusyScope(ISentrelCenterUi& ui) : ui(ui) { ui.Busy(true); }
    ~BusyScope() { ui.Busy(false); }
    ISentrelCenterUi& ui;
};

}  // namespace

// ---------------------------------------------------------------- test page

CSentrelTestPage::CSentrelTestPage(CSentrelCenter& centre) : m_centre(centre) {}

void CSentrelTestPage::OnInitDialog()
{
    m_created = true;
    m_flags = static_cast<DWORD>(GetProfileInt(kSection, "sentrel_flags", static_cast<int>(kDefaultFlags)));
    const std::string stored = GetProfileString(kSection, "sentrel_Regex");
    if (!stored.empty()) {
        CXTree tree;
        tree.parse(Wide(stored));
        for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it)
            if (it->isNamed(L"n"))
                m_history.push_back(Narrow(it->text()));
        if (!m_history.empty())
            m_fields.expression = m_history.front();
    }
    UpdateControls();
    // The tests run on the rules being edited here, not on those of the database.
    CSentrelEngine::setRuleSource(1);
}

void CSentrelTestPage::UpdateControls()
{
    m_controls.fieldsEnabled = m_mode != kModeView;
    m_controls.add = {m_mode != kModeView, m_mode == kModeEdit ? "Update" : "Add"};
    m_controls.edit = {(m_mode == kModeView && m_fields.testId != 0) || m_mode == kModeEdit,
                       m_mode == kModeEdit ? "Cancel Edit" : "Edit"};
    m_controls.remove = {m_mode == kModeView && m_fields.testId != 0, "Re&move"};
    m_controls.newTest = {m_mode != kModeEdit, m_mode == kModeNew ? "Cancel New" : "New"};
    m_controls.test = !m_fields.expression.empty();
    m_centre.UpdateDoneButton();
}

void CSentrelTestPage::ClearFields()
{
    m_fields.testId = 0;
    m_fields.description.clear();
    m_fields.expression.clear();
    m_fields.status.clear();
    m_fields.count = "0";
    m_count = 0;
    m_fields.op = 1;
}

void CSentrelTestPage::ShowTest(const CSentrelTest& test)
{
    if (m_mode != kModeView)
        return;
    m_fields.testId = test.id();
    m_fields.description = Narrow(test.fields().description);
    m_fields.expression = Narrow(test.fields().expression);
    m_count = test.count();
    m_fields.count = std::to_string(m_count);
    m_fields.op = std::clamp(test.op(), 0, 2);
    m_flags = test.syntaxFlags();
    m_fields.chained = test.chained();
    UpdateControls();
}

bool CSentrelTestPage::ReadCount()
{
    const std::string& text = m_fields.count;
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        m_centre.ui().Message(texts::kEnterInteger, kMbOk | kMbIconExclamation);
        m_centre.ui().Focus(kCtlTestCount, false);
        return false;
    }
    m_count = value;
    return true;
}

bool CSentrelTestPage::CheckExpression()
{
    if (scanparms::IsUsableRegex(Wide(m_fields.expression)))
        return true;
    m_centre.ui().Message(texts::kInvalidRegex, kMbOk);
    m_centre.ui().Focus(kCtlTestExpression, false);
    return false;
}

void CSentrelTestPage::OnExpressionTyped(const std::string& text)
{
    m_fields.expression = text;
    UpdateControls();
}

void CSentrelTestPage::OnNew()
{
    ClearFields();
    if (m_mode == kModeNew) {
        m_mode = kModeView;
        UpdateControls();
        return;
    }
    m_fields.testId = m_centre.nextIds().nextTestID;
    m_mode = kModeNew;
    UpdateControls();
    m_centre.ui().Focus(kCtlTestDescription, false);
}

void CSentrelTestPage::OnEdit()
{
    if (m_mode == kModeEdit) {
        m_mode = kModeView;
        UpdateControls();
        return;
    }
    if (m_fields.testId == 0)
        return;
    m_mode = kModeEdit;
    UpdateControls();
    m_centre.ui().Focus(kCtlTestDescription, true);
}

void CSentrelTestPage::OnAdd()
{
    if (m_mode == kModeView)
        return;
    const bool countRead = ReadCount();
    if (m_fields.description.empty() || m_fields.expression.empty()) {
        m_centre.ui().Message(texts::kTestIncomplete, kMbOk);
        m_centre.ui().Focus(m_fields.description.empty() ? kCtlTestDescription : kCtlTestExpression, false);
        return;
    }
    if (!CheckExpression())
        return;
    if (!countRead)
        return;
    std::unique_ptr<CSentrelTest> test;
    try {
        test = std::make_unique<CSentrelTest>(m_fields.testId, Wide(m_fields.description), Wide(m_fields.expression),
                                              m_count, m_fields.op, m_flags, m_fields.chained, 0);
    } catch (const std::exception&) {
        // The test's own syntax flags refuse what the check took.
        m_centre.ui().Message(texts::kInvalidRegex, kMbOk);
        m_centre.ui().Focus(kCtlTestExpression, false);
        return;
    }
    if (m_mode == kModeNew)
        ++m_centre.nextIds().nextTestID;
    m_centre.tests().insert_or_assign(m_fields.testId, *test);
    m_mode = kModeView;
    m_centre.RefreshTestTree();
    UpdateControls();
    m_changed = true;
}

void CSentrelTestPage::OnRemove()
{
    if (m_fields.testId != 0) {
        std::vector<std::string> users;
        m_centre.CollectSentrelsUsingTest(users, m_fields.testId);
        if (!users.empty()) {
            m_centre.ui().ShowRulesUsingTest(RulesUsingTestText(users));
        } else if (m_centre.ui().Message(fmt::Narrow("Delete test %d?", static_cast<int>(m_fields.testId)),
                                         kMbOkCancel | kMbIconQuestion) == kIdOk) {
            m_centre.tests().erase(m_fields.testId);
            ClearFields();
            m_centre.RefreshTestTree();
            UpdateControls();
        }
    }
    m_changed = true;
}

void CSentrelTestPage::OnHelp()
{
    m_centre.ui().Help(kHelpContext);
}

void CSentrelTestPage::OnTest()
{
    BusyScope busy(m_centre.ui());
    ReadCount();  // an unreadable count keeps the one read before
    if (m_fields.expression.empty()) {
        m_centre.ui().Message(texts::kEnterRegex, kMbOk);
        return;
    }
    if (!CheckExpression())
        return;
    auto text = std::make_shared<const std::wstring>(Wide(m_centre.editor().Text()));

    // The test is tried against the rules as they are edited here, so the
    // engine's rule base is loaded from them first. A rule base that does not
    // load (a set naming a rule that is gone) does not stop the test itself.
    CSentrelEngine engine;
    {
        CStartupParms2 working;
        working.Sentrels = m_centre.parameters().Sentrels;
        SaveSentrelsToPreferences(working, m_centre.rules(), m_centre.tests(), m_centre.nextIds());
        try {
            engine.init(true, &working, &working.extended_settings, nullptr, nullptr);
        } catch (const CKirvaRunTime::CRuntimeException& e) {
            CKirvaRunTime::Warning(1, L"The Sentrels being edited could not be loaded for the test: %s",
                                   e.message());
        } catch (const std::exception& e) {
            CKirvaRunTime::Warning(1, L"The Sentrels being edited could not be loaded for the test: %s",
                                   AnsiToWide(e.what()));
        }
    }
    std::unique_ptr<CSentrelTest> test;
    try {
        test = std::make_unique<CSentrelTest>(0, L"", Wide(m_fields.expression), m_count, m_fields.op, m_flags,
                                              m_fields.chained, 0);
    } catch (const std::exception&) {
        m_centre.ui().Message(texts::kInvalidRegex, kMbOk);
        m_centre.ui().Focus(kCtlTestExpression, false);
        return;
    }
    m_matches.clear();
    DWORD counted = 0;
    SentrelPositionMap positions;
    bool holds = false;
    try {
        holds = engine.runTest(*test, text, counted, &positions);
    } catch (const boost::regex_error&) {
        m_centre.editor().ColourRanges({});
        m_centre.ui().Message(texts::kInvalidRegex, kMbOk);
        m_centre.ui().Focus(kCtlTestExpression, false);
        return;
    } catch (const std::exception& e) {
        CKirvaRunTime::Error(L"The Sentrel test could not run: %s", AnsiToWide(e.what()));
        m_centre.editor().ColourRanges({});
        m_fields.status = texts::kInvalidRegex;
        m_centre.Changed();
        return;
    }
    for (const auto& [index, spans] : positions) {
        auto& out = m_matches[index];
        out.reserve(spans.size());
        for (const auto& [start, end] : spans)
            out.emplace_back(static_cast<int>(start), static_cast<int>(end));
    }
    m_fields.status = fmt::Narrow("The Sentrel test %s. The test found %d matche(s).", holds ? "SUCCEEDED" : "FAILED",
                                  static_cast<int>(counted));
    ColourMatches(text->size());
    m_centre.Changed();
}

void CSentrelTestPage::ColourMatches(std::size_t textLength)
{
    std::vector<ColouredRange> ranges;
    std::size_t total = 0;
    for (const auto& [index, spans] : m_matches)
        total += spans.size();
    if (total != 0) {
        ranges.reserve(total);
        std::unique_ptr<ISentrelTestProgress> progress;
        if (total > kQuietMatches || textLength > kQuietTextLength) {
            progress = m_centre.ui().OpenProgress(0, static_cast<int>(total));
            if (progress)
                progress->SetText(fmt::Narrow("Processing %d selections...", static_cast<int>(total)));
        }
        bool cancelled = false;
        for (auto it = m_matches.begin(); it != m_matches.end() && !cancelled; ++it) {
            const MatchColour colour = MatchBackground(it->first);
            for (auto match = it->second.rbegin(); match != it->second.rend(); ++match) {
                ranges.push_back({match->first, match->second, colour});
                if (progress && progress->Cancelled()) {
                    cancelled = true;
                    break;
                }
                if (progress)
                    progress->Step();
            }
        }
    }
    // One repaint for the whole run, the earlier colours gone with it.
    m_centre.editor().ColourRanges(ranges);
}

void CSentrelTestPage::SaveExpressionHistory()
{
    WriteProfileInt(kSection, "sentrel_flags", static_cast<int>(m_flags));
    if (m_fields.expression.empty())
        return;
    const auto same = std::find_if(m_history.begin(), m_history.end(),
                                   [this](const std::string& item) { return SameIgnoringCase(item, m_fields.expression); });
    if (same != m_history.end())
        m_history.erase(same);
    m_history.insert(m_history.begin(), m_fields.expression);
    if (m_history.size() > kHistorySize)
        m_history.resize(kHistorySize);
    CXTree tree;
    CXTreeNode* top = tree.insertElement(L"c", L"", tree.ensureRoot(), true);
    for (const std::string& item : m_history)
        tree.insertElement(L"n", Wide(item), top, true);
    CStdStr stored;
    tree.getXML(stored, false);
    WriteProfileString(kSection, "sentrel_Regex", Narrow(stored));
}

// ---------------------------------------------------------------- rule page

CSentrelPage::CSentrelPage(CSentrelCenter& centre) : m_centre(centre)
{
    m_controls.add.text = "Add &Sentrel";
}

void CSentrelPage::OnInitDialog()
{
    m_created = true;
    m_mode = kModeView;
    if (m_centre.GetSentrelCount() > 0)
        FillCategories();
    UpdateControls();
}

void CSentrelPage::FillCategories()
{
    std::vector<CStdStr> names;
    m_centre.GetCategories(names);
    m_categories.clear();
    for (const CStdStr& name : names)
        m_categories.push_back(Narrow(name));
    m_centre.Changed();
}

void CSentrelPage::UpdateControls()
{
    const bool rule = m_centre.IsSentrelItem(m_current);
    m_controls.fieldsEnabled = m_mode != kModeView;
    m_controls.edit = {rule && m_mode != kModeNew, m_mode == kModeEdit ? "Cancel Ed&it" : "Edit Sentr&el"};
    m_controls.add.enabled = m_mode != kModeView;
    if (m_mode == kModeNew)
        m_controls.add.text = "Add &Sentrel";
    else if (m_mode == kModeEdit)
        m_controls.add.text = "Update &Sentrel";
    m_controls.newRule = {m_mode != kModeEdit, m_mode == kModeNew ? "Cancel Ne&w" : "Ne&w Sentrel"};
    m_controls.remove = rule && m_mode == kModeView;
    m_centre.UpdateDoneButton();
}

void CSentrelPage::ClearFields()
{
    m_fields = Fields{};
}

void CSentrelPage::ShowCurrent()
{
    if (!m_created)
        return;
    if (const CSentrel* rule = m_centre.GetSentrelOfItem(m_current)) {
        const CSentrel::Fields& f = rule->fields();
        m_fields.ruleId = rule->id();
        m_fields.name = Narrow(f.name);
        m_fields.description = Narrow(f.description);
        m_fields.statement = Narrow(f.statement);
        m_fields.category = Narrow(f.category);
        m_fields.severity = std::clamp(static_cast<int>(std::wcstol(f.severity.c_str(), nullptr, 10)) - 1, 0, 4);
    } else {
        ClearFields();
    }
    m_mode = kModeView;
    UpdateControls();
}

void CSentrelPage::ShowSentrel(widgets::TreeItem item)
{
    m_current = item;
    ShowCurrent();
}

void CSentrelPage::OnNew()
{
    if (m_mode == kModeNew) {
        m_mode = kModeView;
        ClearFields();
        UpdateControls();
        return;
    }
    ClearFields();
    m_fields.ruleId = m_centre.nextIds().nextRuleID;
    m_mode = kModeNew;
    UpdateControls();
    m_centre.ui().Focus(kCtlRuleName, false);
}

void CSentrelPage::OnEdit()
{
    if (m_mode == kModeEdit) {
        m_mode = kModeView;
        ShowCurrent();
        return;
    }
    if (!m_centre.IsSentrelItem(m_current) || m_mode == kModeNew)
        return;
    m_mode = kModeEdit;
    UpdateControls();
    m_centre.ui().Focus(kCtlRuleName, true);
}

void CSentrelPage::OnAdd()
{
    if (m_mode == kModeView)
        return;
    m_changed = true;
    if (m_fields.name.empty() || m_fields.statement.empty() || m_fields.category.empty()) {
        m_centre.ui().Message(texts::kAllFields, kMbOk);
        m_centre.ui().Focus(m_fields.name.empty()        ? kCtlRuleName
                            : m_fields.statement.empty() ? kCtlRuleStatement
                                                         : kCtlRuleCategory,
                            false);
        return;
    }
    const CSentrel* currentRule = m_centre.GetSentrelOfItem(m_current);
    if (m_mode == kModeEdit && !currentRule)
        return;
    const DWORD id = m_mode == kModeNew ? m_centre.nextIds().nextRuleID++ : currentRule->id();
    CSentrel::Fields f;
    f.id = fmt::Wide(L"%u", id);
    f.severity = fmt::Wide(L"%d", m_fields.severity + 1);
    f.name = Wide(m_fields.name);
    f.description = Wide(m_fields.description);
    f.statement = Wide(m_fields.statement);
    f.category = Wide(m_fields.category);
    m_centre.rules().insert_or_assign(id, CSentrel(f));
    m_centre.RefreshSentrelTree();
    FillCategories();
    m_current = m_centre.SelectSentrel(id);
    m_mode = kModeView;
    ShowCurrent();
}

void CSentrelPage::OnRemove()
{
    const CSentrel* rule = m_centre.GetSentrelOfItem(m_current);
    if (!rule || m_mode != kModeView)
        return;
    m_centre.rules().erase(rule->id());
    m_centre.RefreshSentrelTree();
    FillCategories();
    m_current = 0;
    ShowCurrent();
    m_changed = true;
}

void CSentrelPage::AppendTest(const CSentrelTest& test)
{
    if (m_mode == kModeView)
        return;
    if (m_fields.statement.empty())
        m_fields.statement = Narrow(test.fields().id);
    else
        m_fields.statement = m_centre.ui().JoinTest(m_fields.statement, test.id());
    m_centre.Changed();
}

void CSentrelPage::OnHelp()
{
    m_centre.ui().Help(kHelpContext);
}

// ---------------------------------------------------------------- sets page

CSentrelSetsPage::CSentrelSetsPage(CSentrelCenter& centre) : m_centre(centre) {}

void CSentrelSetsPage::OnInitDialog()
{
    m_created = true;
    FillSetsTree();
}

void CSentrelSetsPage::AddItem(const std::string& path, const std::string& text, DWORD ruleId)
{
    auto root = std::find_if(m_tree.begin(), m_tree.end(),
                             [&path](const Item& item) { return SameIgnoringCase(item.text, path); });
    Item* parent = root != m_tree.end() ? &*root : &InsertSorted(m_tree, Item{path, 0, {}, false});
    InsertSorted(parent->children, Item{text, ruleId, {}, false});
    parent->expanded = true;
}

void CSentrelSetsPage::FillSetsTree()
{
    m_tree.clear();
    const SentrelRules& rules = m_centre.rules();
    for (const SentrelScope& scope : m_centre.parameters().Sentrels) {
        for (const SentrelRef& ref : scope.m_refs) {
            const auto rule = rules.find(static_cast<DWORD>(ref.id));
            if (rule == rules.end())
                continue;
            AddItem(Narrow(scope.path()),
                    fmt::Narrow("%s (%u)", Narrow(rule->second.fields().name), static_cast<unsigned>(ref.id)),
                    static_cast<DWORD>(ref.id));
        }
    }
    m_centre.Changed();
}

void CSentrelSetsPage::OnAdd()
{
    if (m_path.empty()) {
        m_centre.ui().Message(texts::kEnterPath, kMbOk);
        return;
    }
    std::vector<std::pair<DWORD, CStdStr>> ticked;
    if (!m_centre.GetCheckedSentrels(ticked)) {
        m_centre.ui().Message(texts::kSelectSentrels, kMbOk);
        return;
    }
    SentrelScopes& sets = m_centre.parameters().Sentrels;
    const std::wstring path = Wide(m_path);
    const auto same = std::find_if(sets.begin(), sets.end(), [&path](const SentrelScope& s) { return s.path() == path; });
    if (same != sets.end()) {
        for (const SentrelRef& ref : same->m_refs)
            ticked.emplace_back(static_cast<DWORD>(ref.id), ref.name);
        std::stable_sort(ticked.begin(), ticked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        ticked.erase(std::unique(ticked.begin(), ticked.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     ticked.end());
        sets.erase(same);
    }
    SentrelScope set;
    set.matchPair().setAttributeString(L"path", path);
    set.matchPair().setAttributeString(L"type", L"0");
    set.matchPair().setAttributeString(L"flags", L"0");
    for (const auto& [id, name] : ticked)
        set.m_refs.push_back({static_cast<LONG>(id), name});
    sets.insert(std::move(set));
    FillSetsTree();
    m_changed = true;
}

void CSentrelSetsPage::OnRemove(const Item* selected, const std::string& parentText)
{
    SentrelScopes& sets = m_centre.parameters().Sentrels;
    if (selected) {
        const std::wstring path = Wide(selected->data != 0 ? parentText : selected->text);
        const auto set = std::find_if(sets.begin(), sets.end(), [&path](const SentrelScope& s) { return s.path() == path; });
        if (set != sets.end() && selected->data == 0) {
            sets.erase(set);
        } else if (set != sets.end()) {
            SentrelScope changed = *set;
            const auto ref = std::find_if(changed.m_refs.begin(), changed.m_refs.end(),
                                          [selected](const SentrelRef& r) { return static_cast<DWORD>(r.id) == selected->data; });
            if (ref != changed.m_refs.end()) {
                changed.m_refs.erase(ref);
                sets.erase(set);
                sets.insert(std::move(changed));
            }
        }
    }
    FillSetsTree();
    m_changed = true;
}

void CSentrelSetsPage::OnHelp()
{
    m_centre.ui().Help(kHelpContext);
}

}  // namespace kirva::desktop::sentrels
