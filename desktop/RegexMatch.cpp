#include "desktop/RegexMatch.h"

#include "common/util/RegexSyntax.h"
#include "desktop/ProgramSettings.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "xparam/helpers/ScanParmsHelpers.h"

#include <boost/regex.hpp>

#include <algorithm>

namespace kirva::desktop {

CRegexMatchDlg::CRegexMatchDlg(IRegexEditor* editor) : m_editor(editor) {}

void CRegexMatchDlg::OnInitDialog()
{
    m_search = true;
    LoadHistory();
    Show();
}

void CRegexMatchDlg::LoadHistory()
{
    const std::string stored = GetProfileString("Settings", "RegEx");
    m_history.clear();
    std::size_t from = 0;
    while (from <= stored.size()) {
        const std::size_t bar = std::min(stored.find('|', from), stored.size());
        if (bar > from)
            m_history.push_back(stored.substr(from, bar - from));
        from = bar + 1;
    }
}

void CRegexMatchDlg::SaveHistory() const
{
    std::string stored;
    for (std::size_t i = 0; i < m_history.size() && i < static_cast<std::size_t>(kHistoryKept); ++i)
        if (!m_history[i].empty())
            stored += "|" + m_history[i];
    WriteProfileString("Settings", "RegEx", stored);
}

void CRegexMatchDlg::UseExpression()
{
    std::erase(m_history, m_expression);
    m_history.insert(m_history.begin(), m_expression);
}

void CRegexMatchDlg::ClearSelection()
{
    m_position = -1;
    m_status = kNoMatches;
    if (m_editor)
        m_editor->RemoveSelection();
    Show();
}

void CRegexMatchDlg::OnClearExpression()
{
    OnExpressionChanged(std::string());
    Show();
}

void CRegexMatchDlg::OnCaseSensitive()
{
    m_flags ^= kIgnoreCase;
    m_restart = true;
}

void CRegexMatchDlg::OnExpressionChanged(const std::string& text)
{
    if (text == m_expression)
        return;
    m_expression = text;
    m_position = -1;
    m_restart = true;
}

void CRegexMatchDlg::OnNextMatch()
{
    if (m_restart) {
        ClearSelection();
        m_restart = false;
    }
    if (m_search)
        Search();
    else
        Match();
}

void CRegexMatchDlg::BuildMatchList(const std::string& text)
{
    const boost::regex expression(m_expression, regex::SyntaxOptions(static_cast<std::uint32_t>(m_flags)));
    m_matches.clear();
    const auto begin = text.begin(), end = text.end();
    auto from = begin;
    boost::smatch hit;
    while (from <= end && boost::regex_search(from, end, hit, expression)) {
        const auto& part = hit[m_subExpression];
        // A sub-expression that took no part in the match: an empty range where the match starts.
        const auto first = part.matched ? part.first : hit[0].first;
        const auto last = part.matched ? part.second : hit[0].first;
        m_matches.emplace_back(static_cast<int>(first - begin), static_cast<int>(last - begin));
        if (hit[0].second != hit[0].first) {
            from = hit[0].second;
        } else {
            // An empty match: the next search starts one character on, so it ends.
            if (hit[0].second == end)
                break;
            from = hit[0].second + 1;
        }
    }
    m_position = 0;
}

void CRegexMatchDlg::Search()
{
    if (!m_editor || !m_editor->IsVisible()) {
        m_status = kNoSourceView;
        Show();
        return;
    }
    UseExpression();
    try {
        if (m_position == -1)
            BuildMatchList(m_editor->Text());
        else if (!m_matches.empty())
            m_position = (m_position + 1) % static_cast<int>(m_matches.size());
        if (!m_matches.empty()) {
            const auto [start, end] = m_matches[static_cast<std::size_t>(m_position)];
            m_editor->ScrollToLine(m_editor->LineFromChar(end));
            m_editor->Select(start, end);
            m_status = fmt::Narrow(kFound, static_cast<int>(m_matches.size()), start, end);
        }
    } catch (const std::exception&) {
        m_position = -1;
        m_status = kInvalid;
    }
    Show();
}

void CRegexMatchDlg::Match()
{
    if (m_editor && m_editor->IsVisible()) {
        if (waitCursor)
            waitCursor(true);
        UseExpression();
        try {
            const std::string text = m_editor->Text();
            const boost::regex expression(m_expression, regex::SyntaxOptions(static_cast<std::uint32_t>(m_flags)));
            boost::smatch hit;
            if (boost::regex_match(text, hit, expression)) {
                m_status = kMatchSucceeded;
                const auto& part = hit[m_subExpression];
                if (part.matched && part.length() > 0)
                    m_editor->Select(static_cast<int>(part.first - text.begin()),
                                     static_cast<int>(part.second - text.begin()));
            } else {
                m_status = kNoMatches;
            }
        } catch (const std::exception&) {
            m_status = kInvalid;
        }
        if (waitCursor)
            waitCursor(false);
    }
    Show();
}

void CRegexMatchDlg::OnSubExpressionDropDown()
{
    const int previous = m_subExpression;
    // An unbalanced expression is logged by the count itself.
    const int count = scanparms::CountSubExpressions(AnsiToWide(m_expression));
    m_subExpressions.clear();
    for (int i = 0; i <= std::max(count, 0); ++i)
        m_subExpressions.push_back(std::to_string(i));
    m_subExpression = previous < static_cast<int>(m_subExpressions.size()) ? previous : 0;
    Show();
    if (count < 0 && stopMessage)
        stopMessage(kUnbalanced);
}

}  // namespace kirva::desktop

namespace kirva::desktop {

void KVTLDoc::OnEditRegex()
{
    if (m_regexWindow) {
        m_regexWindow->BringForward();
        return;
    }
    if (m_regexWindows)
        m_regexWindow = m_regexWindows->Create(*this);
}

void KVTLDoc::ClearRegexSelection()
{
    if (m_regexWindow)
        m_regexWindow->rules().ClearSelection();
}

}  // namespace kirva::desktop
