// The resource tables of the views: an engine resource kind (and a link's
// status) to an index of the file image lists, and a kind to its type name.
// Both image lists (20 and 32 pixels) hold their pictures in the same order.
#pragma once

#include <string>

namespace kirva::desktop {

// Fixed pictures of the file image lists the page-link view shows.
enum FileImage : int {
    kImageBrokenResource = 1,
    kImageNotChecked = 22,
    kImageRobotsExcluded = 34,
    kImageFragmentFound = 49,
    kImageFragmentBroken = 50,
    kImageFragmentNotChecked = 51,
    kFileImageCount = 55,
};

int GetResourceKindImageIndex(int kind);
// Status 1 found, 0 broken, any other not checked.
int GetResourceImageIndex(int kind, int status);
std::wstring GetResourceTypeText(int kind);

}  // namespace kirva::desktop
