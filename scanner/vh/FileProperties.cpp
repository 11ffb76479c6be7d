// The "FILEPROPERTIES" document of a site path: what the report node, the
// scan's settings and the virtual hierarchy know of it.
#include "common/xtree/XTree.h"
#include "platform/core/Format.h"
#include "scanner/store/DataStore.h"
#include "scanner/vh/VantrelFileManager.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// The leading number of a text as a signed 32-bit value (0 when there is none).
LONG LeadingInt(const CStdStr& text)
{
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    return static_cast<LONG>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Report column ids the document reads.
enum Column : int {
    kHttpCode = 3,
    kAuthor = 5,
    kSize = 7,
    kLastModified = 8,
    kCreated = 9,
    kTotalSize = 10,
    kIsdnSpeed = 17,
    kRedirection = 26,
    kGenerator = 27,
};

constexpr LONG kDirectoryKind = 20;

}  // namespace

void CVantrelFileManager::GetPropertiesXml(const CStdStr& text, CStdStr& out)
{
    out.clear();
    const std::unique_ptr<CUri> uri = makeUri(text);
    if (!uri)
        return;
    const CStdStr& key = uri->key();
    ReportNodeFacts node;
    const bool hasNode = m_reports.getNode(key, node);

    CXTree tree;
    CXTreeNode* root = tree.addElement(L"FILEPROPERTIES", CStdStr(), CStdStr(), true);
    const auto add = [&](const wchar_t* name, const CStdStr& value) { tree.insertElement(name, value, root, true); };
    const auto number = [](LONG value) { return kirva::fmt::Wide(L"%d", value); };
    add(L"URL", key);
    if (hasNode)
    {
        add(L"EXISTS", L"1");
        add(L"TOTALSIZE", kirva::fmt::Wide(L"%u", static_cast<DWORD>(getTotalSize(key))));
        add(L"HOMEDIRECTORY", m_store.getStartupParameters()->site_root);
        add(L"REDIRECTDATA", node.column(kRedirection));
        add(L"NOCONNECTREASON", node.m_strConnectFailure);
        add(L"ATTRIBUTES", node.m_strAttributes);
        add(L"LENGTH", node.column(kSize));
        add(L"288SPEED", node.column(kIsdnSpeed));
        add(L"DATECREATED", node.column(kCreated));
        add(L"DATEMOD", node.column(kLastModified));
        add(L"HTTPRETCODE", node.column(kHttpCode));
        add(L"NUMINBOUNDS", number(node.m_nInboundCount));
        add(L"NUMOUTBOUNDS", number(node.m_nOutboundCount));
        add(L"NUMEXTERNALS", number(node.m_nExternalCount));
        add(L"METADATA", getMetaDataText(key));
        if (!node.column(kAuthor).empty())
            add(L"AUTHOR", node.column(kAuthor));
        if (!node.column(kGenerator).empty())
            add(L"GENERATOR", node.column(kGenerator));
        if (const auto group = node.m_metaTags.find(L"group"); group != node.m_metaTags.end())
            add(L"GROUP", group->second);
        if (const auto release = node.m_metaTags.find(L"release-date"); release != node.m_metaTags.end())
            add(L"RELEASEDATE", release->second);
        add(L"ISEXTERNAL", node.m_nLocation == 1 || node.m_nLocation == 2 ? L"1" : L"0");
        add(L"STATUS", number(node.m_nStatus));
        add(L"FILETYPE", number(node.m_nKind));
        add(L"ISVALID", number(node.m_nStatus == 1 ? 1 : 0));
    }
    else
        add(L"EXISTS", L"0");

    const CStdStr path = m_hierarchy.getKey(text, nullptr);
    CStdStr displayName, itemPath, itemKey;
    bool hasChildren = false;
    if (!path.empty() && m_hierarchy.getItemInfo(path, nullptr, displayName, itemPath, itemKey, hasChildren))
    {
        if (itemKey.empty())
        {
            LONG folders = 0, files = 0;
            m_hierarchy.countItems(path, folders, files);
            add(L"ISDIRECTORY", L"1");
            add(L"STATUS", L"1");
            add(L"FILETYPE", number(kDirectoryKind));
            add(L"NUMSUBFOLDERS", number(folders));
            add(L"NUMFILESINFOLDER", number(files));
            add(L"DATECREATED", L"0");
            add(L"DATEMOD", L"0");
            add(L"DIRSIZE", kirva::fmt::Wide(L"%f", getFolderSize(path)));
        }
        else
            add(L"ISDIRECTORY", L"0");
    }
    tree.getXML(out, false);
}

CStdStr CVantrelFileManager::getMetaDataText(const CStdStr& key)
{
    CStdStr text;
    ReportNodeFacts node;
    if (m_reports.getNode(key, node))
        for (const auto& [name, content] : node.m_metaTags)
            text += kirva::fmt::Wide(L"%s = %s\r\n", name, content);
    return text;
}

LONG CVantrelFileManager::getTotalSize(const CStdStr& key)
{
    ReportNodeFacts node;
    return m_reports.getNode(key, node) ? LeadingInt(node.column(kTotalSize)) : 0;
}

double CVantrelFileManager::getFolderSize(const CStdStr& folderPath)
{
    double size = 0.0;
    std::vector<CStdStr> files;
    m_hierarchy.collectFileUris(m_hierarchy.getKey(folderPath, nullptr), files, true);
    for (const CStdStr& file : files)
    {
        const std::unique_ptr<CUri> uri = makeUri(file);
        ReportNodeFacts node;
        if (uri && m_reports.getNode(uri->key(), node))
            size += std::wcstod(node.column(kSize).c_str(), nullptr);
    }
    return size;
}
