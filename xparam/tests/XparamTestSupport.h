// The sheet without a display: scripted message boxes and file pickers that
// record what the user was shown, posted calls that run when the test says,
// and a fresh home (registry, data folder) for each test.
#pragma once

#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"
#include "xparam/XparamDlg.h"
#include "xparam/XprmInterfaces.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace xparam::testing {

struct ScriptedUi : IUiServices
{
    struct Shown
    {
        std::wstring text, caption;
        unsigned flags;
    };
    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned flags) override
    {
        shown.push_back({text, caption, flags});
        if (answers.empty())
            return 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::wstring FileDialog(const FileDialogSpec& spec) override
    {
        asked.push_back(spec);
        if (files.empty())
            return {};
        std::wstring chosen = files.front();
        files.pop_front();
        return chosen;
    }
    void Help(unsigned long context) override { helps.push_back(context); }
    std::vector<std::wstring> texts() const
    {
        std::vector<std::wstring> t;
        for (const auto& s : shown)
            t.push_back(s.text);
        return t;
    }
    std::vector<Shown> shown;
    std::vector<FileDialogSpec> asked;
    std::deque<std::wstring> files;
    std::deque<int> answers;  // the buttons chosen in the next boxes (else OK)
    std::vector<unsigned long> helps;
};

struct ManualPoster : IPoster
{
    void Post(std::function<void()> call) override { calls.push_back(std::move(call)); }
    void Run()
    {
        while (!calls.empty()) {
            auto call = std::move(calls.front());
            calls.pop_front();
            call();
        }
    }
    std::deque<std::function<void()>> calls;
};

// A sheet on a document, started, its posted messages delivered.
struct Sheet
{
    Sheet(const std::wstring& document, int flags = 0, const std::wstring& selected = {},
          XparamDlg::PageFactory factory = nullptr)
        : dlg(document, flags, selected)
    {
        dlg.SetPorts(ui, poster);
        if (factory)
            dlg.SetPageFactory(std::move(factory));
        started = dlg.OnInitDialog();
        poster.Run();
    }
    // Another page, as a click on its tab.
    bool Select(int position)
    {
        const bool moved = dlg.SetActivePage(position);
        poster.Run();
        return moved;
    }
    void Command(CXparamPage& page, int id, Notify notify = Notify::Clicked)
    {
        page.OnCommand(id, notify);
        poster.Run();
    }
    ScriptedUi ui;
    ManualPoster poster;
    XparamDlg dlg;
    bool started = false;
};

// The position of a page on the sheet by its dialog id, -1 when not shown.
inline int PositionOf(XparamDlg& dlg, int dialogId)
{
    for (int i = 0; i < dlg.pageCount(); ++i)
        if (dlg.pageAt(i).dialogId() == dialogId)
            return i;
    return -1;
}

// A startup-parameters document ("startup_parameters" at the top) from the
// defaults changed by `edit`.
inline std::wstring Settings(const std::function<void(CStartupParms2&)>& edit)
{
    CStartupParms2 params;
    params.setDefaults();
    edit(params);
    CStdStr text;
    params.writeText(text);
    return text;
}

// The settings inside an output (or any) document.
inline CStartupParms2 ReadBack(const std::wstring& document)
{
    CXTree tree;
    EXPECT_TRUE(tree.parse(document));
    CStartupParms2 params;
    params.setDefaults();
    if (const CXTreeNode* startup = tree.findFirst(L"startup_parameters")) {
        CXTree settings;
        tree.copySubtree(startup, settings);
        params.readXml(settings);
    } else {
        ADD_FAILURE() << "no startup_parameters";
    }
    return params;
}

// The text of a child of the output's "scan_parameters_dialog".
inline std::wstring OutputValue(const std::wstring& document, const wchar_t* name)
{
    CXTree tree;
    tree.parse(document);
    const CXTreeNode* node = tree.findFirst(name);
    return node ? std::wstring(node->text()) : L"<none>";
}

// A web site's settings.
inline std::wstring WebDocument()
{
    return Settings([](CStartupParms2& p) { p.start_URI = L"http://www.site.example/"; });
}

class XparamTest : public ::testing::Test
{
protected:
    // A local site's start file, made in the home: "file:///..." of it.
    std::wstring LocalStart()
    {
        const std::string folder = home.path() + "/site";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/index.htm") << "<html></html>";
        return kirva::AnsiToWide("file://" + folder + "/index.htm");
    }
    kirva::testing::TempHome home;
};

}  // namespace xparam::testing
