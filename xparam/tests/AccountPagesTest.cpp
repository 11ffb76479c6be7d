// The FTP and Reports pages: what they put into the saved settings, the FTP
// module's browse dialog behind Browse (a fake class in this process), and the
// Reports page's refusals and report folder.
#include "XparamTestSupport.h"

#include "ftp/FtpInterfaces.h"
#include "platform/com/Com.h"
#include "platform/kernel/Folders.h"
#include "xparam/FtpPage.h"
#include "xparam/ReportsPage.h"

#include <filesystem>

namespace xparam::testing {
namespace {

using kirva::com::ComPtr;

std::unique_ptr<Sheet> OpenOn(const std::wstring& document, int dialogId)
{
    auto sheet = std::make_unique<Sheet>(document);
    EXPECT_TRUE(sheet->started);
    EXPECT_TRUE(sheet->Select(PositionOf(sheet->dlg, dialogId)));
    return sheet;
}

// The FTP module's info object as the page sees it.
class FakeFtpInfo final : public kirva::com::ComObject<IFTPInfo>
{
public:
    HRESULT ShowBrowseDialog(BSTR server, BSTR user, BSTR password, BSTR* path) override
    {
        asked = {server, user, password, *path};
        if (SUCCEEDED(result))
            *path = chosen;
        return result;
    }
    HRESULT SetInitialFtpInfo(BSTR, BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT ShowFtpInfoDialog(BSTR*, BSTR*, BSTR*, BSTR*) override { return E_NOTIMPL; }

    std::vector<std::wstring> asked;
    std::wstring chosen;
    HRESULT result = S_OK;
};

class FtpInfoFactory final : public kirva::com::ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** object) override
    {
        return info->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    ComPtr<FakeFtpInfo> info = kirva::com::MakeComObject<FakeFtpInfo>();
};

class FtpPageTest : public XparamTest
{
protected:
    ~FtpPageTest() override
    {
        if (m_cookie)
            CoRevokeClassObject(m_cookie);
    }
    FakeFtpInfo& RegisterInfo()
    {
        m_factory = kirva::com::MakeComObject<FtpInfoFactory>();
        EXPECT_EQ(CoRegisterClassObject(ftp_identity::kInfoClassId, m_factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        return *m_factory->info;
    }
    static std::wstring Account()
    {
        return Settings([](CStartupParms2& p) {
            p.start_URI = L"http://www.site.example/";
            p.ftp_server = L"ftp.site.example";
            p.ftp_username = L"publisher";
            p.ftp_password = L"pa55word";
            p.ftp_strting_path = L"/www/";
        });
    }

    ComPtr<FtpInfoFactory> m_factory;
    DWORD m_cookie = 0;
};

TEST_F(FtpPageTest, AMissingStartingPathBecomesTheRootOnlyWhenThePageIsOpened)
{
    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened);
        Sheet sheet(WebDocument());
        if (opened) {
            ASSERT_TRUE(sheet.Select(PositionOf(sheet.dlg, 217)));
            EXPECT_EQ(sheet.dlg.activePage()->controls().text(ftp_id::kStartingPath), L"/");
        }
        sheet.dlg.OnOK();
        ASSERT_EQ(sheet.dlg.result(), 1);
        EXPECT_EQ(ReadBack(sheet.dlg.document()).ftp_strting_path, opened ? L"/" : L"");
    }
}

TEST_F(FtpPageTest, TheAccountIsSavedWithThePasswordEnciphered)
{
    auto sheet = OpenOn(WebDocument(), 217);
    DialogModel& c = sheet->dlg.activePage()->controls();
    c.setText(ftp_id::kServer, L"ftp.site.example");
    c.setText(ftp_id::kUserName, L"publisher");
    c.setText(ftp_id::kPassword, L"pa55word");
    c.setText(ftp_id::kStartingPath, L"/www/");
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    const CStartupParms2 saved = ReadBack(sheet->dlg.document());
    EXPECT_EQ(saved.ftp_server, L"ftp.site.example");
    EXPECT_EQ(saved.ftp_username, L"publisher");
    EXPECT_EQ(saved.ftp_password, L"pa55word");
    EXPECT_EQ(saved.ftp_strting_path, L"/www/");
    EXPECT_EQ(sheet->dlg.document().find(L"pa55word"), std::wstring::npos);
}

TEST_F(FtpPageTest, ClearThenOkSavesFourEmptyElements)
{
    auto sheet = OpenOn(Account(), 217);
    CXparamPage& page = *sheet->dlg.activePage();
    sheet->Command(page, ftp_id::kClear);
    for (int id : {ftp_id::kServer, ftp_id::kUserName, ftp_id::kPassword, ftp_id::kStartingPath})
        EXPECT_EQ(page.controls().text(id), L"") << id;
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    for (const wchar_t* name : {L"ftp_server", L"ftp_username", L"ftp_password", L"ftp_strting_path"})
        EXPECT_EQ(OutputValue(sheet->dlg.document(), name), L"") << kirva::WideToUtf8(name);
}

TEST_F(FtpPageTest, BrowseAsksTheFtpModuleWithTheTypedAccountAndTakesItsFolder)
{
    FakeFtpInfo& info = RegisterInfo();
    info.chosen = L"/www/shop/";
    auto sheet = OpenOn(Account(), 217);
    CXparamPage& page = *sheet->dlg.activePage();
    page.controls().setText(ftp_id::kUserName, L"editor");
    sheet->Command(page, ftp_id::kBrowse);
    EXPECT_EQ(info.asked, (std::vector<std::wstring>{L"ftp.site.example", L"editor", L"pa55word", L"/www/"}));
    EXPECT_EQ(page.controls().text(ftp_id::kStartingPath), L"/www/shop/");
    sheet->dlg.OnOK();
    ASSERT_EQ(sheet->dlg.result(), 1);
    EXPECT_EQ(ReadBack(sheet->dlg.document()).ftp_strting_path, L"/www/shop/");
}

TEST_F(FtpPageTest, BrowseFailuresAreLoggedAndChangeNothing)
{
    const struct
    {
        bool registered;
        int level;
        const wchar_t* logged;
        size_t boxes;
    } cases[] = {
        {false, kirva::log::FATAL, L"Failed to load FTP object:\n", 1},
        {true, kirva::log::ERROR, L"ShowBrowseDlg failed:\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registered);
        if (c.registered) {
            FakeFtpInfo& info = RegisterInfo();
            info.result = E_FAIL;
            info.chosen = L"/elsewhere/";
        }
        kirva::testing::LogCapture log;
        auto sheet = OpenOn(Account(), 217);
        CXparamPage& page = *sheet->dlg.activePage();
        sheet->Command(page, ftp_id::kBrowse);
        EXPECT_TRUE(log.contains(c.level, c.logged));
        for (const auto& r : log.records())
            EXPECT_EQ(r.text.find(L"pa55word"), std::wstring::npos);
        EXPECT_EQ(sheet->ui.shown.size(), c.boxes);
        EXPECT_EQ(page.controls().text(ftp_id::kStartingPath), L"/www/");
        sheet->dlg.OnOK();
        EXPECT_EQ(ReadBack(sheet->dlg.document()).ftp_strting_path, L"/www/");
    }
}

TEST_F(FtpPageTest, AWebSiteSheetHasThirteenPagesAndNoPlaceholder)
{
    Sheet sheet(WebDocument());
    ASSERT_EQ(sheet.dlg.pageCount(), kPageCount);
    for (int i = 0; i < sheet.dlg.pageCount(); ++i)
        EXPECT_EQ(dynamic_cast<CPendingPage*>(&sheet.dlg.pageAt(i)), nullptr) << kirva::WideToUtf8(sheet.dlg.pageAt(i).caption());
}

// The Reports page.

using namespace reports_id;

std::wstring ExtendedValue(const CStartupParms2& p, const wchar_t* name)
{
    const CXTreeNode* node = CXTree::findChild(p.extended_settings.root(), name);
    return node ? std::wstring(node->text()) : L"<none>";
}

class ReportsPageTest : public XparamTest
{
protected:
    std::unique_ptr<Sheet> Open(bool local = false, const std::function<void(CStartupParms2&)>& edit = nullptr)
    {
        const std::wstring start = local ? LocalStart() : L"http://www.site.example/";
        return OpenOn(Settings([&](CStartupParms2& p) {
                          p.start_URI = start;
                          if (edit)
                              edit(p);
                      }),
                      214);
    }
    // Generate on with this folder, then OK.
    std::unique_ptr<Sheet> ConfirmWithFolder(const std::wstring& folder, std::deque<int> answers = {})
    {
        auto sheet = Open();
        DialogModel& c = sheet->dlg.activePage()->controls();
        c.setCheck(kGenerate, 1);
        c.setText(kFolder, folder);
        sheet->ui.answers = std::move(answers);
        sheet->dlg.OnOK();
        return sheet;
    }
};

TEST_F(ReportsPageTest, OrphansAreReportedOnlyForALocalSiteAndMovedPagesOnlyForAWebSite)
{
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local);
        auto sheet = Open(local);
        DialogModel& c = sheet->dlg.activePage()->controls();
        EXPECT_EQ(c.check(kOrphans), local ? 1 : 0);
        EXPECT_EQ(c.check(kMoved), local ? 0 : 1);
        EXPECT_EQ(c.at(kOrphans).enabled, local);
        EXPECT_EQ(c.at(kMoved).enabled, !local);
        // Whatever the boxes show, the other kind of site keeps them off.
        c.setCheck(kOrphans, 1);
        c.setCheck(kMoved, 1);
        c.setCheck(kSentrels, 0);
        sheet->dlg.OnOK();
        ASSERT_EQ(sheet->dlg.result(), 1);
        const CStartupParms2 saved = ReadBack(sheet->dlg.document());
        EXPECT_EQ(ExtendedValue(saved, L"display_orphans"), local ? L"true" : L"false");
        EXPECT_EQ(ExtendedValue(saved, L"display_moved"), local ? L"false" : L"true");
        EXPECT_EQ(ExtendedValue(saved, L"display_sentrels"), L"false");
        EXPECT_EQ(ExtendedValue(saved, L"display_brokeninternal"), L"true");
        EXPECT_EQ(ExtendedValue(saved, L"generate_HTMLReports"), L"false");
    }
}

TEST_F(ReportsPageTest, BrokenExternalLinksFollowTheExternalLinksSwitch)
{
    auto sheet = Open(false, [](CStartupParms2& p) { p.check_external_links = false; });
    DialogModel& c = sheet->dlg.activePage()->controls();
    EXPECT_EQ(c.check(kBrokenExternal), 0);
    EXPECT_FALSE(c.at(kBrokenExternal).enabled);
    sheet->dlg.OnOK();
    EXPECT_EQ(ExtendedValue(ReadBack(sheet->dlg.document()), L"display_brokenexternal"), L"false");
}

TEST_F(ReportsPageTest, TheFolderFieldsAndTheThresholdFollowTheirBoxes)
{
    auto sheet = Open(false, [](CStartupParms2& p) {
        CXTreeNode* slow = CXTree::findChild(p.extended_settings.root(), L"display_slowdownloads");
        slow->setText(L"false");
    });
    CXparamPage& page = *sheet->dlg.activePage();
    DialogModel& c = page.controls();
    EXPECT_FALSE(c.at(kThreshold).enabled);
    EXPECT_FALSE(c.at(kFolder).enabled);
    EXPECT_EQ(c.text(kFolder), kirva::AnsiToWide(kirva::kernel::DataFolder()) + L"/HTML Reports");
    c.setCheck(kGenerate, 1);
    sheet->Command(page, kGenerate);
    for (int id : {kPathLabel, kFolder, kBrowse})
        EXPECT_TRUE(c.at(id).enabled) << id;
    c.setCheck(kSlowDownloads, 1);
    sheet->Command(page, kSlowDownloads);
    EXPECT_TRUE(c.at(kThreshold).enabled);
}

TEST_F(ReportsPageTest, TheReportFolderIsStoredAsAFolderOnceItExists)
{
    const std::wstring home = kirva::AnsiToWide(this->home.path());
    std::filesystem::create_directories(this->home.path() + "/existing");
    const struct
    {
        std::wstring typed;
        std::deque<int> answers;
        std::wstring stored;
        bool made;
    } cases[] = {
        {home + L"/existing", {}, home + L"/existing/", false},
        {L"  " + home + L"/existing/ ", {}, home + L"/existing/", false},
        {home + L"/new/reports", {6}, home + L"/new/reports/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.typed));
        auto sheet = ConfirmWithFolder(c.typed, c.answers);
        ASSERT_EQ(sheet->dlg.result(), 1) << (sheet->ui.shown.empty() ? "" : kirva::WideToUtf8(sheet->ui.shown[0].text));
        const CStartupParms2 saved = ReadBack(sheet->dlg.document());
        EXPECT_EQ(ExtendedValue(saved, L"html_reportlocation"), c.stored);
        EXPECT_EQ(ExtendedValue(saved, L"generate_HTMLReports"), L"true");
        EXPECT_EQ(sheet->ui.shown.size(), c.made ? 1u : 0u);
        EXPECT_TRUE(std::filesystem::is_directory(kirva::WideToUtf8(c.stored)));
    }
}

TEST_F(ReportsPageTest, RefusedFolders)
{
    const std::wstring home = kirva::AnsiToWide(this->home.path());
    const struct
    {
        std::wstring typed;
        std::wstring shown;
    } cases[] = {
        {L"", L"You must specify a folder where the HTML reports will be created."},
        {L"reports", L"Please enter a valid path.\n"},
        {L"reports/site", L"Please enter a valid path.\n"},
        {home + L"/a#b", L"Please enter a valid path.\n"},
        {home + L"/a;b", L"Please enter a valid path.\n"},
        {L"http://www.site.example/reports/", L"Please enter a valid path.\n"},
        {L"file:///tmp/reports/", L"Please enter a valid path.\n"},
        // The question about the missing folder, answered No.
        {home + L"/missing",
         L"The Folder:\n\n" + home + L"/missing/\n\ndoes not exist.  Do you want the folder to be created?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.typed));
        auto sheet = ConfirmWithFolder(c.typed, {7});
        EXPECT_FALSE(sheet->dlg.ended());
        EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{c.shown});
        EXPECT_EQ(sheet->dlg.activePage()->controls().focused(), kFolder);
    }
    EXPECT_FALSE(std::filesystem::exists(this->home.path() + "/missing"));
}

TEST_F(ReportsPageTest, NumbersMustBePositive)
{
    const struct
    {
        int id;
        const wchar_t* typed;
        const wchar_t* shown;
    } cases[] = {
        {kProblemsPerPage, L"0", L"Please enter a positive value for the number of problems per page."},
        {kProblemsPerPage, L"1", nullptr},
        {kThreshold, L"0", L"Please enter a positive value for the slow downloading threshold."},
        {kThreshold, L"45", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.typed));
        auto sheet = Open();
        DialogModel& controls = sheet->dlg.activePage()->controls();
        controls.setText(c.id, c.typed);
        sheet->dlg.OnOK();
        if (c.shown) {
            EXPECT_FALSE(sheet->dlg.ended());
            EXPECT_EQ(sheet->ui.texts(), std::vector<std::wstring>{c.shown});
            EXPECT_EQ(controls.focused(), c.id);
            continue;
        }
        ASSERT_EQ(sheet->dlg.result(), 1);
        const CStartupParms2 saved = ReadBack(sheet->dlg.document());
        if (c.id == kProblemsPerPage)
            EXPECT_EQ(ExtendedValue(saved, L"problems_perpage"), c.typed);
        else
            EXPECT_EQ(saved.slow_threshold, 45);
    }
}

}  // namespace
}  // namespace xparam::testing
