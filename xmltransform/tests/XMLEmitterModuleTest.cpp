// The XMLEmitter library as programs reach it: registration entries, creation
// by ProgID, and a transformation through the interface.
#include "xmltransform/XMLEmitterInterfaces.h"

#include "common/runtime/Registry.h"
#include "platform/com/Com.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "testing/ComServers.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace kirva::com;
namespace reg = kirva::reg;

TEST(XMLEmitterModule, RegisteredLibraryIsCreatedByProgIdAndTransforms)
{
    kirva::testing::TempHome home;
    ASSERT_EQ(RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"XMLEmitter.XMLEmitter", &clsid), S_OK);
    EXPECT_EQ(clsid, xmlemitter_identity::kClassId);

    const std::wstring classKey = L"CLSID\\{104567D4-0F91-41BB-862E-E2E878529C94}";
    const struct
    {
        std::wstring key, name, value;
    } entries[] = {
        {L"XMLEmitter.XMLEmitter", L"", L"XMLEmitter Class"},
        {L"XMLEmitter.XMLEmitter\\CurVer", L"", L"XMLEmitter.XMLEmitter.1"},
        {L"XMLEmitter.XMLEmitter.1\\CLSID", L"", L"{104567D4-0F91-41BB-862E-E2E878529C94}"},
        {classKey, L"", L"XMLEmitter Class"},
        {classKey + L"\\ProgID", L"", L"XMLEmitter.XMLEmitter.1"},
        {classKey + L"\\VersionIndependentProgID", L"", L"XMLEmitter.XMLEmitter"},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Both"},
        {classKey + L"\\TypeLib", L"", L"{4D87BD78-2359-4429-B1F4-0302300A699B}"},
        {L"TypeLib\\{4D87BD78-2359-4429-B1F4-0302300A699B}\\1.0", L"", L"XMLEmitter 1.0 Type Library"},
    };
    for (const auto& e : entries) {
        ASSERT_TRUE(kirva::testing::ClassesKeyExists(e.key)) << kirva::WideToUtf8(e.key);
        CRegistry key(e.key.c_str(), reg::KEY_READ, reg::HKEY_CLASSES_ROOT);
        CStdStr value;
        ASSERT_TRUE(key.queryString(e.name.c_str(), value)) << kirva::WideToUtf8(e.key);
        EXPECT_EQ(value, e.value);
    }
    EXPECT_TRUE(kirva::testing::ClassesKeyExists(classKey + L"\\Programmable"));

    {
        ComPtr<IXMLEmitter> emitter;
        ASSERT_EQ(CreateInstance(clsid, CLSCTX_INPROC_SERVER, emitter), S_OK);
        ASSERT_EQ(emitter->LoadXSLData(L"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                       L"<xsl:output method='text'/><xsl:template match='/'>[<xsl:value-of select='/r'/>]"
                                       L"</xsl:template></xsl:stylesheet>"),
                  S_OK);
        ASSERT_EQ(emitter->LoadXMLData(L"<r>ok</r>"), S_OK);
        VARIANT output;
        ASSERT_EQ(emitter->TransformToBuffer(&output), S_OK);
        ASSERT_TRUE(output.get<BSTR>());
        EXPECT_EQ(*output.get<BSTR>(), L"[ok]");
        ComPtr<ISupportErrorInfo> errors;
        ASSERT_EQ(emitter->QueryInterface(ISupportErrorInfo::iid, errors.putVoid()), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IXMLEmitter::iid), S_OK);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    }

    ASSERT_EQ(RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY, true), S_OK);
    EXPECT_EQ(CLSIDFromProgID(L"XMLEmitter.XMLEmitter", &clsid), CO_E_CLASSSTRING);
    EXPECT_FALSE(kirva::testing::ClassesKeyExists(classKey));
    EXPECT_FALSE(kirva::testing::ClassesKeyExists(L"TypeLib\\{4D87BD78-2359-4429-B1F4-0302300A699B}"));
    EXPECT_TRUE(kirva::testing::ClassesKeyExists(L"CLSID")) << "the CLSID root stays";
    CoFreeUnusedLibraries();
}
