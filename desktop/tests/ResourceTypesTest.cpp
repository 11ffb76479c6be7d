// The resource tables: every kind's picture and name, and the pictures of a
// link by its kind and status.
#include "desktop/ResourceTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace kirva::desktop {
namespace {

TEST(ResourceTypesTest, EveryKindHasItsPicture)
{
    const int images[][2] = {
        {1, 0},   {2, 11},  {3, 2},   {4, 3},   {5, 8},   {6, 6},   {7, 30},  {8, 4},   {9, 7},   {10, 16}, {11, 15},
        {12, 9},  {13, 9},  {14, 12}, {15, 28}, {16, 13}, {17, 14}, {18, 10}, {19, 18}, {20, 21}, {21, 23}, {22, 29},
        {23, 24}, {24, 33}, {25, 9},  {26, 32}, {27, 31}, {28, 48}, {29, 12}, {30, 27}, {31, 39}, {32, 37}, {33, 36},
        {34, 38}, {35, 40}, {36, 41}, {37, 42}, {38, 43}, {39, 44}, {40, 45}, {41, 46}, {42, 47}, {43, 52}, {45, 53},
        {47, 53}, {48, 53}, {49, 53}, {50, 50}, {51, 51}, {52, 49}, {53, 0},  {54, 54},
        // Kinds without a picture of their own.
        {0, 5},   {44, 5},  {46, 5},  {55, 5},  {-1, 5},  {1000, 5},
    };
    for (const auto& [kind, image] : images)
        EXPECT_EQ(GetResourceKindImageIndex(kind), image) << "kind " << kind;
}

TEST(ResourceTypesTest, ALinksPictureFollowsItsStatus)
{
    const struct
    {
        int kind, status, image;
    } cases[] = {
        {16, 1, 13}, {16, 0, 25}, {16, 2, 26}, {16, 7, 26},  // an FTP link
        {23, 1, 35}, {23, 0, 35}, {23, 2, 35},               // access protected whatever it answered
        {1, 1, 17},  {1, 0, 20},  {1, 2, 19},  {0, 3, 19},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetResourceImageIndex(c.kind, c.status), c.image) << c.kind << " " << c.status;
}

TEST(ResourceTypesTest, EveryKindHasItsName)
{
    const std::pair<int, const wchar_t*> texts[] = {
        {1, L"Hypertext Document"},
        {2, L"Text File"},
        {3, L"GIF Image"},
        {4, L"JPEG Image"},
        {5, L"Bitmap Image"},
        {6, L"Adobe Acrobat Document"},
        {7, L"Video File"},
        {8, L"Sound File"},
        {9, L"Mail To Link"},
        {10, L"CGI Script"},
        {11, L"Executable"},
        {12, L"ZIP Compressed File"},
        {13, L"GZIP Compressed File"},
        {14, L"Java Applet"},
        {15, L"ActiveX"},
        {16, L"Link to FTP Site"},
        {17, L"Link to Gopher Site"},
        {18, L"Map File"},
        {19, L"KIRVA Vantrel Placeholder"},
        {20, L"File Folder"},
        {21, L"Newsgroup"},
        {22, L"Link to Telnet site"},
        {23, L"Access Protected"},
        {24, L"Postscript file"},
        {25, L"Compressed file"},
        {26, L"Frame"},
        {27, L"Net.Data Macro"},
        {28, L"KIRVA Vantrel SiteMap"},
        {29, L"JavaScript File"},
        {30, L"PNG Image"},
        {31, L"Cascading Style Sheet"},
        {32, L"Lotus Domino Database"},
        {33, L"Lotus Domino Document"},
        {34, L"Lotus Domino View"},
        {35, L"Lotus Domino Form"},
        {36, L"Lotus Domino Navigator"},
        {37, L"Lotus Domino Search"},
        {38, L"Lotus Domino Agent"},
        {39, L"Microsoft Word Document"},
        {40, L"Microsoft Excel Spreadsheet"},
        {41, L"Microsoft Powerpoint Presentation"},
        {42, L"Corel WordPerfect Document"},
        {43, L"Macromedia Flash Document"},
        {45, L"Java Server Page"},
        {0, L"Unknown"},
        {44, L"Unknown"},
        {46, L"Unknown"},
        {53, L"Unknown"},
    };
    for (const auto& [kind, text] : texts)
        EXPECT_EQ(GetResourceTypeText(kind), text) << "kind " << kind;
}

}  // namespace
}  // namespace kirva::desktop
