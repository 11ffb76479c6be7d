// The dialogs' port as a test scripts it: each dialog runs a function the
// test gives (none: Cancel), and every message is recorded with the answer
// the test chose.
#pragma once

#include "reporter/ReportDialogs.h"

#include <functional>
#include <string>
#include <vector>

struct ScriptedDialogUi final : IReportDialogUi
{
    struct Shown
    {
        CStdStr text;
        CStdStr caption;
        unsigned style;
    };
    std::vector<Shown> messages;
    int answer = report_dialogs::kIdOk;
    std::optional<CStdStr> folder;
    std::function<bool(HtmlReportsPresenter&)> html;
    std::function<bool(ReportEditorPresenter&)> editor;
    std::function<bool(CustomReportsPresenter&)> custom;
    std::vector<int> editorTypes;  // the report type of each editor opened

    int Message(const CStdStr& text, const CStdStr& caption, unsigned style) override
    {
        messages.push_back({text, caption, style});
        return answer;
    }
    std::optional<CStdStr> BrowseFolder(const CStdStr&) override { return folder; }
    bool RunHtmlReports(HtmlReportsPresenter& d) override { return html && html(d); }
    bool RunReportEditor(ReportEditorPresenter& d) override
    {
        editorTypes.push_back(d.reportType());
        return editor && editor(d);
    }
    bool RunCustomReports(CustomReportsPresenter& d) override { return custom && custom(d); }
};
