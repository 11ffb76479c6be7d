#include "common/webio/MimeTypes.h"

#include <gtest/gtest.h>

TEST(MimeTypes, KindsOfTypes)
{
    struct Case
    {
        const wchar_t* type;
        int kind;
    };
    const Case cases[] = {
        {L"  Text/HTML ; charset=iso-8859-1", kkhtml},
        {L"text/html", kkhtml},
        {L"image/x-png", kkpng},
        {L"image/png", kkpng},
        {L"application/x-zip-compressed", kkzip},
        {L"application/zip", kkzip},
        {L"image/bmp", 54},
        {L"image/x-xpixmap", 49},
        {L"kirva/jsp", kkjavaserver_page},
        {L"application/vnd.sun.xml.impress", kkopenoffice_impress},
        {L"video/mpeg", kkunknown},
        {L"", kkunknown},
        {L";charset=utf-8", kkunknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetResourceKindForMimeType(c.type), c.kind) << std::wstring(c.type).size();
    EXPECT_EQ(BuildMimeKindMap().size(), 55u);
}
