// Lists of texts as the engine's interfaces pass them: the text form of a tag
// tree with the root "c" and one "n" per text, in list order.
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

CStdStr WriteStringListXml(const std::vector<CStdStr>& texts);
// Appends the texts of the list; an empty or unreadable text adds nothing.
void ReadStringListXml(const CStdStr& xml, std::vector<CStdStr>& texts);
