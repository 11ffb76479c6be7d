// The document's side of the source view: the selected page's source and the
// engine's status of the pages its links name.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {

namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

KVTLDoc::PageSource KVTLDoc::GetSelectedSource()
{
    PageSource page;
    if (m_selectedNode.empty()) {
        CKirvaRunTime::Trace(kCatG02, L"KVTLDoc::UpdateSource() - Selected Page is empty ??");
        return page;
    }
    page.location = m_selectedNode;
    page.readOnly = SiteKind() != 2 || (m_selectedProperties.m_nAttributes & 1) != 0;
    // A local page is read where it is saved: the engine may name it by its
    // key, whose case need not be the file's.
    if (SiteKind() == 2) {
        const std::string path = LocalPathOf(m_selectedNode);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            std::ifstream in(path, std::ios::binary);
            std::string text(std::istreambuf_iterator<char>(in), {});
            if (in.good() || in.eof()) {
                page.found = true;
                page.location = path;
                page.text = std::move(text);
                return page;
            }
        }
    }
    std::wstring source;
    const bool got = m_pScanner && SUCCEEDED(m_pScanner->GetSourceForFile(AnsiToWide(m_selectedNode), source)) &&
                     !source.empty();
    if (!got) {
        page.readOnly = true;
        page.text = WideToUtf8(source);
        if (page.text.empty()) {
            const int state = OperationStateOfFrame();
            page.text = state == kOpFileOperation || state == kOpRecheck
                            ? std::string("refreshing core .. Please wait")
                            : kirva::fmt::Narrow("'%s' is not an editable file.", m_selectedNode);
        }
        return page;
    }
    page.found = true;
    page.text = WideToUtf8(source);
    return page;
}

std::unique_ptr<CUri> KVTLDoc::GetLinkStatus(const std::string& linkText, tagPageViewInfo& info,
                                             LinkStatusCache* cache)
{
    if (!m_pScanner || m_selectedNode.empty())
        return nullptr;
    const std::wstring link = AnsiToWide(Trim(linkText));
    // A page of a local folder is named by its path; links resolve against its file URI.
    const std::wstring base = AnsiToWide(m_selectedNode.rfind('/', 0) == 0 ? "file://" + m_selectedNode : m_selectedNode);
    const bool caseSensitive = m_params.case_sensitive != 0;
    std::unique_ptr<CUri> uri;
    // A second look keeps the case, for an outside target of a site that ignores it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool lower = attempt == 0 && !caseSensitive;
        uri = createURIObjectFromBase(link, base, lower, false, 0, m_pSiteRootUri ? m_pSiteRootUri->key() : L"");
        if (!uri || !uri->isValid())
            return nullptr;
        std::wstring key = uri->key();
        if (!uri->fragment().empty()) {
            if (key.empty())
                if (const auto page = createURIObject(base, L"", !caseSensitive, false, 0))
                    key = page->key();
            key += L"#" + uri->fragment();
        }
        bool known = false;
        if (cache)
            if (const auto it = cache->find(key); it != cache->end()) {
                if (!it->second.first)
                    return nullptr;
                info = it->second.second;
                known = true;
            }
        if (!known) {
            const HRESULT hr = m_pScanner->GetIndividualNodeInfo(key, info);
            if (cache)
                (*cache)[key] = {SUCCEEDED(hr), info};
            if (FAILED(hr)) {
                CKirvaRunTime::Trace(kCatG02, L"GetIndividualNodeInfo() failed in GetLinkStatus:%x",
                                     static_cast<unsigned>(hr));
                return nullptr;
            }
        }
        if (info.m_Location != 1 || caseSensitive)
            break;
    }
    return uri;
}

bool KVTLDoc::IsSelectedSiteRoot() const
{
    return EqualNoCase(m_selectedNode, m_siteRoot);
}

}  // namespace kirva::desktop
