// The test local server: registers itself from its command line, otherwise
// serves CLSID_TestLocal until its last object is gone.
#include "TestObject.h"

#include "testing/LocalServerMain.h"

int main(int argc, char** argv)
{
    return kirva::testing::ServeLocalClass<CTestObject>(argc, argv, CLSID_TestLocal, L"KirvaTest LocalServer Class",
                                                        L"KirvaTest.LocalServer.1", L"KirvaTest.LocalServer");
}
