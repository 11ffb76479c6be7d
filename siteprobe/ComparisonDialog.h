// The dialog that records a comparison verification point: the baseline and
// the comparison site's settings, each made in the settings editor, both
// needed before Continue closes it.
#pragma once

#include <functional>
#include <string>

#include <memory>

class QDialog;
class QWidget;

namespace kirva::siteprobe {

class ComparisonVerificationPoint
{
public:
    using Editor = std::function<std::wstring(int flags, const std::wstring& settings)>;
    explicit ComparisonVerificationPoint(Editor editor) : m_editor(std::move(editor)) {}

    // A "Settings" button: new settings edited; true when some came back.
    bool EditBaseline() { return Edit(m_baseline, m_baselineAddress); }
    bool EditComparison() { return Edit(m_comparison, m_comparisonAddress); }
    // Continue closes the dialog only with both settings made.
    bool CanContinue() const { return !m_baseline.empty() && !m_comparison.empty(); }

    const std::wstring& baseline() const { return m_baseline; }
    const std::wstring& comparison() const { return m_comparison; }
    // The start addresses the read-only fields show.
    const std::wstring& baselineAddress() const { return m_baselineAddress; }
    const std::wstring& comparisonAddress() const { return m_comparisonAddress; }

    static constexpr const char* kCaption = "SiteProbe Comparison Verification Point";
    static constexpr const char* kWarning = "You must configure both a Baseline and Comparison Site.";
    static constexpr const char* kWarningCaption = "Compare Sites Verification Point Warning.";

private:
    bool Edit(std::wstring& settings, std::wstring& address);

    Editor m_editor;
    std::wstring m_baseline, m_comparison, m_baselineAddress, m_comparisonAddress;
};

// The dialog over the point, its fields showing the addresses made so far.
std::unique_ptr<QDialog> MakeComparisonDialog(ComparisonVerificationPoint& point, QWidget* owner = nullptr);
// Shows the dialog modally; false when it was cancelled.
bool RunComparisonDialog(ComparisonVerificationPoint& point, QWidget* owner = nullptr);

}  // namespace kirva::siteprobe
