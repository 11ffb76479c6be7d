#include "scanner/server/EngineEvents.h"
#include "scanner/EngineInterfaces.h"
#include "scanner/server/EngineRegistration.h"

#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineEvents, CodesOfIdsAndStatusOfStates)
{
    const std::pair<int, int> codes[] = {{0, 0},  {1, 1},   {2, 1},  {9, 1},  {3, 2},   {5, 2},  {4, 3},
                                         {7, 3},  {8, 3},   {6, 4},  {11, 5}, {10, 10}, {12, 12}, {25, 25},
                                         {30, 30}, {-7, -7}};
    for (const auto& [id, code] : codes) {
        EXPECT_EQ(MapStateToEventCode(id), code) << id;
        LONG status = 99;
        EXPECT_EQ(StatusOfEngineState(id, &status), S_OK) << id;
        EXPECT_EQ(status, code);
    }
    LONG status = 0;
    EXPECT_EQ(StatusOfEngineState(-1, &status), E_UNEXPECTED);
    EXPECT_EQ(status, -1);
}

TEST(EngineEvents, ReturnCodes)
{
    const std::pair<LONG, LONG> clean[] = {{0, 4}, {1, 259}, {2, 259}, {3, 259}, {5, 259}, {6, 259},
                                           {9, 259}, {4, 3},  {8, 3},   {7, 0},   {10, 5},  {-1, 5}};
    for (const auto& [state, code] : clean)
        EXPECT_EQ(ReturnCodeOfEngineState(state, false), code) << state;
    EXPECT_EQ(ReturnCodeOfEngineState(7, true), 1);
    EXPECT_EQ(ReturnCodeOfEngineState(4, true), 3);
}

TEST(EngineEvents, RecordsCarryTheCodeAndTheEncodedText)
{
    EXPECT_EQ(MakeEventRecord(3, L"a&b<c>\"d'"), L"<E><C>2</C><D>a&amp;b&lt;c&gt;&quot;d'</D></E>");
    EXPECT_EQ(MakeEventRecord(11, L""), L"<E><C>5</C><D/></E>");
    EXPECT_EQ(MakeEventRecord(27, nullptr), L"<E><C>27</C><D/></E>");
}

bool ClassesRootKeyExists(const std::wstring& path)
{
    kirva::reg::HKEY key = nullptr;
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CLASSES_ROOT, path, kirva::reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    kirva::reg::RegCloseKey(key);
    return true;
}

TEST(EngineRegistration, WritesAndRemovesTheApplicationClassAndTypeLibrary)
{
    kirva::testing::TempHome home;
    const std::wstring clsid = L"CLSID\\{FA7F5128-E5B2-4F81-8186-F32AF24B8672}";
    const std::wstring keys[] = {L"AppID\\{58ADE2BC-4745-4A0C-9D03-43604E186683}",
                                 L"AppID\\KIRVAScanTask_vt.exe",
                                 L"Rivodarozu2.KirvaScanner_vt.2\\CLSID",
                                 L"Rivodarozu2.KirvaScanner_vt\\CurVer",
                                 clsid + L"\\ProgID",
                                 clsid + L"\\VersionIndependentProgID",
                                 clsid + L"\\Programmable",
                                 clsid + L"\\LocalServer32",
                                 clsid + L"\\TypeLib",
                                 L"TypeLib\\{5DEEE38A-DB22-42C3-B549-AD1F5EEA41B8}\\2.0"};
    ASSERT_EQ(RegisterEngineServer(L"/opt/kirva/bin/KirvaScanTask"), S_OK);
    for (const auto& key : keys)
        EXPECT_TRUE(ClassesRootKeyExists(key)) << key;
    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID(L"Rivodarozu2.KirvaScanner_vt", &found), S_OK);
    EXPECT_EQ(found, engine_identity::kClassId);

    ASSERT_EQ(UnregisterEngineServer(), S_OK);
    for (const auto& key : keys)
        EXPECT_FALSE(ClassesRootKeyExists(key)) << key;
    EXPECT_TRUE(ClassesRootKeyExists(L"AppID"));  // the root of the application ids stays
}

}  // namespace
