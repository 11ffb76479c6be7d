// Find windows without a display, and a source view over a text, for the
// document's find and replace runs.
#pragma once

#include "desktop/DlgProgress.h"
#include "desktop/find/DocumentFind.h"
#include "platform/core/TextConv.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop::testing {

inline std::u16string U16(const std::string& text)
{
    return kirva::WideToUtf16(kirva::AnsiToWide(text));
}
inline std::string U8(const std::u16string& text)
{
    return kirva::WideToUtf8(kirva::Utf16ToWide(text));
}

// A find window: the dialog's real rules over recorded controls.
class HeadlessFindWindow final : public findr::IFindWindow, public findr::IFindReplaceView
{
public:
    explicit HeadlessFindWindow(bool isGlobal) : global(isGlobal) { m_rules.OnInitDialog(); }
    findr::CDlgFindReplace& rules() override { return m_rules; }
    findr::IFindReplaceView& view() override { return *this; }
    void Show() override { ++shows; }
    void Minimize() override { minimized = true; }
    void Destroy() override { destroyed = true; }

    std::string FindText() override { return find; }
    std::string ReplaceText() override { return replace; }
    bool IsChecked(int control) override { return checked[control]; }
    void SetChecked(int control, bool on) override { checked[control] = on; }
    void SetEnabled(int control, bool on) override { enabled[control] = on; }
    void SetVisible(int, bool) override {}
    void SetText(int control, const std::string& text) override
    {
        if (control == findr::CDlgFindReplace::kFindEdit)
            find = text;
        texts[control] = text;
    }
    void SetTitle(const std::string& text) override { title = text; }
    void MoveToPlaceOf(int, int) override {}
    void CutBelowOptions() override {}
    void ActivateSourceView() override {}
    void Close() override { closed = true; }

    // The row texts of the result list, in row order ("status count").
    std::vector<std::string> Rows()
    {
        std::vector<std::string> rows;
        for (const auto& e : m_rules.list().entries())
            rows.push_back(e.status + " " + e.matches.substr(e.matches.find(' ') + 1));
        return rows;
    }

    bool global;
    std::string find, replace, title;
    std::map<int, bool> checked, enabled;
    std::map<int, std::string> texts;
    int shows = 0;
    bool minimized = false, destroyed = false, closed = false;

private:
    findr::CDlgFindReplace m_rules{*this};
};

struct HeadlessFindWindows : findr::IFindWindows
{
    findr::IFindWindow* Create(bool global) override
    {
        windows.push_back(std::make_unique<HeadlessFindWindow>(global));
        if (created)
            created(*windows.back());
        return windows.back().get();
    }
    HeadlessFindWindow* Last(bool global)
    {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            if ((*it)->global == global)
                return it->get();
        return nullptr;
    }
    std::vector<std::unique_ptr<HeadlessFindWindow>> windows;
    std::function<void(HeadlessFindWindow&)> created;
};

// The source view: a text, its selection, and what the document did to it
// (positions in UTF-16 units, as an edit control counts).
struct TextSourceView : findr::IFindSourceView
{
    std::string Text() override { return text; }
    int Caret() override { return caret; }
    void ShowSelection(int start, int end) override
    {
        selection = {start, end};
        caret = end;
        shown.push_back(Selected());
    }
    void ReplaceSelection(const std::string& with) override
    {
        std::u16string wide = U16(text);
        wide.replace(static_cast<std::size_t>(selection.first),
                     static_cast<std::size_t>(selection.second - selection.first), U16(with));
        text = U8(wide);
        selection.second = selection.first + static_cast<int>(U16(with).size());
        caret = selection.second;
    }
    bool IsReadOnly() override { return readOnly; }
    void SetFindLock(bool on) override { locked = on; }
    void Reload() override { ++reloads; }
    std::string Selected() const
    {
        const std::u16string wide = U16(text);
        return U8(wide.substr(static_cast<std::size_t>(selection.first),
                                              static_cast<std::size_t>(selection.second - selection.first)));
    }

    std::string text;
    int caret = 0;
    std::pair<int, int> selection{0, 0};
    std::vector<std::string> shown;
    bool readOnly = false, locked = false;
    int reloads = 0;
};

// The process-wide progress window as the tests see it: the model the
// dialog's run takes, and Cancel pressed after a number of files.
struct ProgressWatcher
{
    ProgressWatcher()
    {
        SetProgressWindowHooks({[this](CDlgProgress& p) { progress = &p; ++made; },
                                [this](CDlgProgress&) { progress = nullptr; }});
    }
    ~ProgressWatcher() { SetProgressWindowHooks({}); }
    // The pump a global run calls after each file.
    std::function<void()> Pump(int cancelAfter)
    {
        return [this, cancelAfter] {
            ++steps;
            if (progress && steps == cancelAfter)
                progress->OnCancel();
        };
    }
    CDlgProgress* progress = nullptr;
    int made = 0;
    int steps = 0;
};

}  // namespace kirva::desktop::testing
