#include "p3p/P3PFile.h"

#include "common/cookie/Cookie.h"
#include "common/crypt/MD5.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"
#include "common/webio/WebFile.h"
#include "common/xtree/Entities.h"

#include <chrono>
#include <cwchar>
#include <cwctype>

namespace P3P {

NamespaceClass ClassifyNamespace(const std::wstring& uri)
{
    static const std::pair<const wchar_t*, NamespaceClass> kKnown[] = {
        {L"http://www.w3.org/2000/P3Pv1", NamespaceClass::Obsolete},
        {L"http://www.w3.org/2000/09/15/P3Pv1", NamespaceClass::Old},
        {L"http://www.w3.org/2000/10/18/P3Pv1", NamespaceClass::Old},
        {L"http://www.w3.org/2000/12/P3Pv1", NamespaceClass::Candidate},
        {L"http://www.w3.org/2001/09/P3Pv1", NamespaceClass::Current},
        {kCurrentNamespace, NamespaceClass::Current},
    };
    const CStdStr text(uri);
    for (const auto& [name, kind] : kKnown)
        if (text.CompareNoCase(name) == 0)
            return kind;
    return NamespaceClass::Other;
}

int StatusCode(bool loaded, const MessageList& errors, const MessageList& warnings)
{
    if (!loaded)
        return 4;
    return (warnings.empty() ? 0 : 1) + (errors.empty() ? 0 : 2);
}

CStdStr ListText(const MessageList& list, bool errors)
{
    CStdStr text;
    if (list.empty())
        return text;
    const wchar_t* tag = errors ? L"error" : L"warning";
    text.Format(L"<%ss count=\"%d\">", tag, static_cast<int>(list.size()));
    for (CStdStr entry : list) {
        EncodeReservedSymbols(entry);
        text.AppendFormat(L"<%s>%s</%s>", tag, entry.c_str(), tag);
    }
    text.AppendFormat(L"</%ss>", tag);
    return text;
}

bool FetchFile(const CUri& uri, std::string& bytes, CStdStr& md5)
{
    CWebFile file(8192);
    HRESULT result = S_OK;
    file.readFromWeb(uri, result, 3, 10, true);
    if (FAILED(result))
        return false;
    bytes.assign(reinterpret_cast<const char*>(file.data()), file.size());
    md5 = MD5HexOfBuffer(file);
    return true;
}

bool IsReachable(const CUri& uri)
{
    CWebFile file;
    HRESULT result = S_OK;
    return file.readFromWeb(uri, result, 3, 10, true);
}

CStdStr UriText(const CUri& uri) { return uri.absolute().empty() ? uri.original() : uri.absolute(); }

CStdStr Resolve(const CStdStr& base, const CStdStr& relative)
{
    CStdStr result;
    if (uriUtils::resolveRelativePath(base, relative, result, L"") & uriUtils::kResolveFailureMask)
        return {};
    return result;
}

std::vector<kirva::xml::XPathNode> Queries::select(const wchar_t* expression) const
{
    auto nodes = m_xpath.select(expression);
    if (!nodes)
        throw QueryFailed();
    return std::move(*nodes);
}

namespace {

}  // namespace

void CheckExpiry(const Queries& queries, const wchar_t* dateQuery, const wchar_t* maxAgeQuery, MessageList& errors)
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (const auto& node : queries.select(dateQuery)) {
        std::int64_t seconds = 0;
        if (!ParseHttpDate(node.text, seconds))
            errors.insert(Message(175));
        else if (seconds < now)
            errors.insert(Message(176));
    }
    for (const auto& node : queries.select(maxAgeQuery))
        if (LeadingInteger(node.text) < 86400)
            errors.insert(Message(177));
}

bool ParseFile(kirva::xml::XmlDocument& document, const std::string& bytes, std::wstring& reason)
{
    if (!document.loadBytes(bytes)) {
        reason = document.parseError().reason;
        return false;
    }
    if (kirva::xml::DeclaresEntities(document)) {
        // Entity declarations have no place in these files; refusing them
        // keeps every later text read bounded.
        document.clear();
        reason = L"The document declares entities.";
        return false;
    }
    return true;
}

}  // namespace P3P
