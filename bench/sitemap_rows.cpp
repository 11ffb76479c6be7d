// sitemap_rows SITEMAP: each record's outbound rows in a form that two scans
// of one site share: "page-key<TAB>row<TAB>name=text..." per row, an id of
// the row's target or parent given as "@" and the URI key of its record
// ("#id" when no record has the id), any other text as it stands. Ids follow
// the order the workers finished in, so `sort` the output of two scans and
// compare: their site maps hold the same rows when the lists are equal.
#include "bench/SiteMapTool.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sitemap_rows SITEMAP\n");
        return 2;
    }
    return RunOnSiteMap("sitemap_rows", argv[1], [](CDataStore& store) {
        const auto keyOf = [&store](const CStdStr& text) {
            ResourceIndexEntry entry;
            if (!IsResourceIdText(text))
                return text;
            if (!store.getResourceIndexEntry(std::wcstol(text.c_str(), nullptr, 10), entry))
                return L"#" + text;
            return L"@" + entry.m_strUriKey;
        };
        store.forEachRecord([&](CDataCaddy& record) {
            CXTreeNode* list = nullptr;
            const CUri* uri = record.getUri();
            if (!uri || !record.getTree().findFirstElement(L"outbound_links", list))
                return;
            int n = 0;
            for (const CXTreeNode* row = list->firstChild(); row; row = row->nextSibling()) {
                std::wstring line = std::wstring(uri->key()) + L'\t' + std::to_wstring(n++);
                for (const CXTreeNode* field = row->firstChild(); field; field = field->nextSibling()) {
                    const bool id = field->isNamed(L"out_resource_id") || field->isNamed(L"lp_parent_id");
                    line += L'\t' + std::wstring(field->name()) + L'=' + std::wstring(id ? keyOf(field->text()) : field->text());
                }
                std::fputs((kirva::WideToUtf8(line) + '\n').c_str(), stdout);
            }
        });
    });
}
