// The resources of a site map in the lines the site benchmarks read:
// "STATUS code URL" for every resource checked (code: the last HTTP status, 0
// without an answer; internal ones only unless external is set), "PARSED URL"
// for every page whose links were read, and "BROKEN n" at the end.
#pragma once

#include <cstdio>

class CDataStore;

void PrintResourceListing(CDataStore& store, bool external, std::FILE* out);
