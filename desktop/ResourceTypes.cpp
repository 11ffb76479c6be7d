#include "desktop/ResourceTypes.h"

#include <array>
#include <utility>

namespace kirva::desktop {
namespace {

constexpr int kKindFtp = 16;
constexpr int kKindPassword = 23;
constexpr int kKindSiteMap = 28;
constexpr int kKindPlaceholder = 19;
constexpr const wchar_t* kProduct = L"KIRVA Vantrel";

}  // namespace

int GetResourceKindImageIndex(int kind)
{
    // Indexed by kind; -1 falls back on the unknown picture.
    static constexpr std::array<int, 55> images = {
        -1, 0,  11, 2,  3,  8,  6,  30, 4,  7,  16, 15, 9,  9,  12, 28, 13, 14, 10, 18, 21, 23, 29, 24, 33, 9,  32, 31,
        48, 12, 27, 39, 37, 36, 38, 40, 41, 42, 43, 44, 45, 46, 47, 52, -1, 53, -1, 53, 53, 53, 50, 51, 49, 0,  54,
    };
    if (kind < 0 || kind >= static_cast<int>(images.size()) || images[static_cast<std::size_t>(kind)] < 0)
        return 5;
    return images[static_cast<std::size_t>(kind)];
}

int GetResourceImageIndex(int kind, int status)
{
    if (kind == kKindPassword)
        return 35;
    if (kind == kKindFtp)
        return status == 1 ? 13 : status == 0 ? 25 : 26;
    return status == 1 ? 17 : status == 0 ? 20 : 19;
}

std::wstring GetResourceTypeText(int kind)
{
    static const std::pair<int, const wchar_t*> texts[] = {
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
        {20, L"File Folder"},
        {21, L"Newsgroup"},
        {22, L"Link to Telnet site"},
        {23, L"Access Protected"},
        {24, L"Postscript file"},
        {25, L"Compressed file"},
        {26, L"Frame"},
        {27, L"Net.Data Macro"},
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
    };
    if (kind == kKindSiteMap)
        return std::wstring(kProduct) + L" SiteMap";
    if (kind == kKindPlaceholder)
        return std::wstring(kProduct) + L" Placeholder";
    for (const auto& [k, text] : texts)
        if (k == kind)
            return text;
    return L"Unknown";
}

}  // namespace kirva::desktop
