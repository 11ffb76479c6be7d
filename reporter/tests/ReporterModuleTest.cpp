// The KirvaReporter library as programs reach it: registration entries,
// creation by ProgID, unloading only when no object lives.
#include "reporter/ReporterInterfaces.h"

#include "common/runtime/Registry.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace kirva::com;
namespace reg = kirva::reg;

TEST(ReporterModule, RegisteredLibraryIsCreatedByProgId)
{
    kirva::testing::TempHome home;
    ASSERT_EQ(RegisterInprocServer(KIRVA_REPORTER_LIBRARY), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"KirvaReporter.Reporter", &clsid), S_OK);
    EXPECT_EQ(clsid, reporter_identity::kClassId);
    const std::wstring classKey = L"CLSID\\{8AC5619E-12C1-41A5-A8ED-2263765D8E46}";
    const struct
    {
        std::wstring key, name, value;
    } entries[] = {
        {L"KirvaReporter.Reporter", L"", L"Reporter Class"},
        {L"KirvaReporter.Reporter\\CurVer", L"", L"KirvaReporter.Reporter.1"},
        {L"KirvaReporter.Reporter.1\\CLSID", L"", L"{8AC5619E-12C1-41A5-A8ED-2263765D8E46}"},
        {classKey + L"\\ProgID", L"", L"KirvaReporter.Reporter.1"},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\TypeLib", L"", L"{9AE6CE3A-170B-47A5-9F6B-57F66255FD21}"},
        {L"TypeLib\\{9AE6CE3A-170B-47A5-9F6B-57F66255FD21}\\1.0", L"", L"KirvaReporter 1.0 Type Library"},
    };
    for (const auto& e : entries) {
        CRegistry key(e.key.c_str(), reg::KEY_READ, reg::HKEY_CLASSES_ROOT);
        CStdStr value;
        ASSERT_TRUE(key.queryString(e.name.c_str(), value)) << kirva::WideToUtf8(e.key);
        EXPECT_EQ(value, e.value);
    }
    {
        ComPtr<IReporter> reporter;
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, reporter), S_OK);
        BSTR title;
        ASSERT_EQ(reporter->get_Title(&title), S_OK);
        EXPECT_EQ(title, L"HTML Pages");
        VARIANT a, b, c;
        EXPECT_EQ(reporter->Fields(&a, &b, &c), E_FAIL) << "no scanning object yet";
    }
    ASSERT_EQ(RegisterInprocServer(KIRVA_REPORTER_LIBRARY, true), S_OK);
    EXPECT_EQ(CLSIDFromProgID(L"KirvaReporter.Reporter", &clsid), CO_E_CLASSSTRING);
}
