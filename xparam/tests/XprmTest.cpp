// The Xprm object: its registration and creation through the object runtime,
// and what each result does to the caller's document.
#include "XparamTestSupport.h"

#include "common/runtime/Registry.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/ComServers.h"
#include "xparam/URLPage.h"
#include "xparam/Xprm.h"

#include <QCoreApplication>

#include <stdexcept>

namespace xparam::testing {
namespace {

using kirva::com::ComPtr;
namespace reg = kirva::reg;

class XprmTest : public XparamTest
{
protected:
    // An object whose sheet is run by `script` on scripted services.
    ComPtr<IXprm2> Object(std::function<void(XparamDlg&)> script)
    {
        const auto object = kirva::com::MakeComObject<CXprm>([this, script](XparamDlg& dlg) {
            dlg.SetPorts(ui, poster);
            if (!dlg.OnInitDialog())
                return dlg.result();
            poster.Run();
            script(dlg);
            poster.Run();
            return dlg.ended() ? dlg.result() : 2;
        });
        ComPtr<IXprm2> xprm;
        object->QueryInterface(IXprm2::iid, xprm.putVoid());
        return xprm;
    }
    ScriptedUi ui;
    ManualPoster poster;
};

TEST_F(XprmTest, RegistrationWritesTheClassKeysAndTheRuntimeCreatesTheObject)
{
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCANPARMS_LIBRARY), S_OK);
    const std::wstring classKey = L"CLSID\\{FBC9240C-FA55-46C5-A84E-9868C3CB4E05}";
    const struct
    {
        std::wstring key, name, value;
    } entries[] = {
        {L"Xparam.Xprm_vt.2", L"", L"Xprm_vt Class"},
        {L"Xparam.Xprm_vt.2\\CLSID", L"", L"{FBC9240C-FA55-46C5-A84E-9868C3CB4E05}"},
        {L"Xparam.Xprm_vt", L"", L"Xprm_vt Class"},
        {L"Xparam.Xprm_vt\\CLSID", L"", L"{FBC9240C-FA55-46C5-A84E-9868C3CB4E05}"},
        {L"Xparam.Xprm_vt\\CurVer", L"", L"Xparam.Xprm_vt.2"},
        {classKey, L"", L"Xprm_vt Class"},
        {classKey + L"\\ProgID", L"", L"Xparam.Xprm_vt.2"},
        {classKey + L"\\VersionIndependentProgID", L"", L"Xparam.Xprm_vt"},
        {classKey + L"\\InprocServer32", L"", kirva::AnsiToWide(KIRVA_SCANPARMS_LIBRARY)},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\TypeLib", L"", L"{B4CC4EBD-EC24-423B-A455-66D8FD5C6D8D}"},
        {L"TypeLib\\{B4CC4EBD-EC24-423B-A455-66D8FD5C6D8D}\\2.0", L"", L"xparam 2.0 Type Library"},
    };
    for (const auto& e : entries) {
        CRegistry key(e.key.c_str(), reg::KEY_READ, reg::HKEY_CLASSES_ROOT);
        CStdStr value;
        ASSERT_TRUE(key.queryString(e.name.c_str(), value)) << kirva::WideToUtf8(e.key);
        EXPECT_EQ(kirva::WideToUtf8(value), kirva::WideToUtf8(e.value)) << kirva::WideToUtf8(e.key);
    }
    EXPECT_TRUE(kirva::testing::ClassesKeyExists(classKey + L"\\Programmable"));

    for (const wchar_t* progId : {L"Xparam.Xprm_vt", L"Xparam.Xprm_vt.2"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, xprm_identity::kClassId);
    }
    {
        ComPtr<IXprm2> xprm;
        ASSERT_EQ(kirva::com::CreateInstance(xprm_identity::kClassId, CLSCTX_INPROC_SERVER, xprm), S_OK);
        ComPtr<IConnectionPointContainer> container;
        ASSERT_EQ(xprm->QueryInterface(IConnectionPointContainer::iid, container.putVoid()), S_OK);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(xprm_identity::kEventsIid, point.put()), S_OK);
        ComPtr<ISupportErrorInfo> errors;
        ASSERT_EQ(xprm->QueryInterface(ISupportErrorInfo::iid, errors.putVoid()), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IXprm2::iid), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(ISupportErrorInfo::iid), S_FALSE);

        // No Qt application in this process: no window, and the document stays.
        // (Run in one process after the widget tests, an application exists and
        // the sheet would open and wait for a user.)
        if (!QCoreApplication::instance()) {
            BSTR document = L"<kept/>";
            INT result = 0;
            EXPECT_EQ(xprm->GetXParams(0x800, &document, &result), S_OK);
            EXPECT_EQ(result, -1);
            EXPECT_EQ(document, L"<kept/>");
        }
    }
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCANPARMS_LIBRARY, true), S_OK);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"Xparam.Xprm_vt", &clsid), CO_E_CLASSSTRING);
}

TEST_F(XprmTest, OkOnAnEmptyDocumentGivesTheDefaultsAndTheAnswerReadsBackTheSame)
{
    const auto ok = Object([this](XparamDlg& dlg) {
        dlg.OnOK();
        if (!dlg.ended()) {
            // An empty document has no start URL: the URL page says so first.
            EXPECT_EQ(ui.texts(), std::vector<std::wstring>{L"KIRVA Vantrel was unable to open the specified site.\n"});
            dlg.urlPage()->controls().setText(url_id::kStartUrl, L"www.site.example/");
            dlg.OnOK();
        }
    });
    BSTR document;
    INT result = 0;
    ASSERT_EQ(ok->GetXParams(0x800, &document, &result), S_OK);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(OutputValue(document, L"show_at_startup"), L"1");
    EXPECT_EQ(OutputValue(document, L"set_as_default"), L"0");
    EXPECT_EQ(OutputValue(document, L"startup_parameters_version"), L"KIRVASPV4");
    CXTree tree;
    ASSERT_TRUE(tree.parse(document));
    ASSERT_NE(tree.findFirst(L"XPRM"), nullptr);
    EXPECT_EQ(tree.findFirst(L"XPRM")->parent(), tree.findFirst(L"scan_parameters_dialog"));
    const CStartupParms2 first = ReadBack(document);
    EXPECT_EQ(first.start_URI, L"http://www.site.example/");
    EXPECT_EQ(first.num_scanning_threads, 6);
    EXPECT_EQ(first.slow_threshold, 30);

    // The answer given back opens on the same settings; from then on it comes
    // out unchanged (a document read in has orphans parsing turned on).
    ui.shown.clear();
    BSTR again = document;
    ASSERT_EQ(ok->GetXParams2(0x800, &again, &result, &document), S_OK);
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(ui.shown.empty());
    const CStartupParms2 second = ReadBack(again);
    EXPECT_EQ(second.start_URI, first.start_URI);
    EXPECT_EQ(second.site_map, first.site_map);
    EXPECT_EQ(second.level_limit, first.level_limit);
    EXPECT_TRUE(second.parse_orphans);
    BSTR third = again;
    ASSERT_EQ(ok->GetXParams(0x800, &third, &result), S_OK);
    EXPECT_EQ(third, again);
}

TEST_F(XprmTest, OnlyOkAndStartReplaceTheCallersDocument)
{
    const std::wstring input = Settings([](CStartupParms2& p) { p.start_URI = L"http://www.site.example/"; });
    const struct
    {
        int flags;
        std::function<void(XparamDlg&)> script;
        int result;
        bool replaced;
    } cases[] = {
        {0, [](XparamDlg& dlg) { dlg.OnCancel(); }, 2, false},
        {0, [](XparamDlg& dlg) { dlg.OnDefaultCommand(); }, 10, true},
        {0x2, [](XparamDlg& dlg) { dlg.OnDefaultCommand(); }, 2, false},
        {0x2, [](XparamDlg& dlg) { dlg.OnOK(); }, 1, true},
    };
    for (const auto& c : cases) {
        BSTR document = input;
        const wchar_t* before = document.data();
        INT result = 0;
        ASSERT_EQ(Object(c.script)->GetXParams(c.flags, &document, &result), S_OK);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(document != input, c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(document.data(), before) << "the caller's string is left alone";
        }
    }
}

TEST_F(XprmTest, FailuresAreResultThreeOrUnexpected)
{
    const auto throwing = kirva::com::MakeComObject<CXprm>([](XparamDlg&) -> int { throw std::runtime_error("lost"); });
    BSTR document = L"<kept/>";
    INT result = 0;
    EXPECT_EQ(throwing->GetXParams(0, &document, &result), E_UNEXPECTED);
    EXPECT_EQ(document, L"<kept/>");

    const auto failing = kirva::com::MakeComObject<CXprm>([](XparamDlg& dlg) {
        dlg.SetPageFactory([](PageSlot, XparamDlg&, CStartupParms2&) -> std::unique_ptr<CXparamPage> {
            throw std::runtime_error("no pages");
        });
        ScriptedUi ui;
        ManualPoster poster;
        dlg.SetPorts(ui, poster);
        return dlg.OnInitDialog() ? 1 : dlg.result();
    });
    EXPECT_EQ(failing->GetXParams(0, &document, &result), S_OK);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(document, L"<kept/>");
}

}  // namespace
}  // namespace xparam::testing
