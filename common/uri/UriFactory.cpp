// Creation of URI objects of the class their scheme selects.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"

namespace {

constexpr DWORD kCatUri = 4;
constexpr DWORD kCatAll = 0xFFFFFFFF;

// Splits off the fragment (from the last '#', '#' included).
std::wstring TakeFragment(std::wstring& text)
{
    const std::size_t hash = text.rfind(L'#');
    if (hash == std::wstring::npos)
        return {};
    std::wstring fragment = text.substr(hash);
    text.erase(hash);
    return fragment;
}

void CleanKeepingFragment(std::wstring& text)
{
    std::wstring fragment = TakeFragment(text);
    CStdStr cleaned;
    cleaned.swap(text);
    uriUtils::cleanUri(cleaned, true);
    text.swap(cleaned);
    text += fragment;
}

}  // namespace

std::unique_ptr<CUri> createURIObject(std::wstring_view textIn, std::wstring_view absoluteIn, bool caseInsensitive,
                                      bool clean, std::uint32_t requestSetId)
{
    std::wstring text(textIn);
    std::wstring absolute(absoluteIn);
    try {
        const std::size_t hash = text.rfind(L'#');
        const std::wstring fragment = hash == std::wstring::npos ? std::wstring() : text.substr(hash);
        if (clean)
            CleanKeepingFragment(text);
        if (!absolute.empty()) {
            if (absolute.find(L'#') == std::wstring::npos && !fragment.empty())
                absolute += fragment;
            if (clean)
                CleanKeepingFragment(absolute);
        }
        const std::wstring& dispatch = absolute.empty() ? text : absolute;

        // POSIX paths are local files; "//..." stays a reference without scheme.
        if (dispatch.starts_with(L"/") && !dispatch.starts_with(L"//"))
            return std::make_unique<CFileUri>(text, absolute, caseInsensitive);
        const std::size_t colon = dispatch.find(L':');
        if (colon == std::wstring::npos) {
            if (dispatch.starts_with(L"\\\\"))
                return std::make_unique<CFileUri>(text, absolute, caseInsensitive);
            CKirvaRunTime::Warning(kCatUri, L"createURIObject() - No scheme present, Invalid URI created:\n%s", dispatch);
            return std::make_unique<CUri>(text, absolute, caseInsensitive, 0, CUri::kunknown);
        }
        std::wstring scheme = dispatch.substr(0, colon);
        LowerInPlace(scheme);
        if (scheme == L"http" || scheme == L"https")
            return std::make_unique<CHttpUri>(text, absolute, caseInsensitive, requestSetId);
        if (scheme == L"mailto")
            return std::make_unique<CMailtoUri>(text, absolute, caseInsensitive);
        if (scheme == L"file" || scheme.size() == 1)
            return std::make_unique<CFileUri>(text, absolute, caseInsensitive);
        if (scheme == L"ftp")
            return std::make_unique<CFtpUri>(text, absolute, caseInsensitive);
        if (scheme == L"gopher")
            return std::make_unique<CGopherUri>(text, absolute, caseInsensitive);
        if (scheme == L"news")
            return std::make_unique<CNewsUri>(text, absolute, caseInsensitive);
        if (scheme == L"telnet")
            return std::make_unique<CTelnetUri>(text, absolute, caseInsensitive);
        CKirvaRunTime::Warning(kCatUri, L"createURIObject() - Unknown scheme, Invalid URI object created:\n%s", text);
        return std::make_unique<CUri>(text, absolute, caseInsensitive, 0, CUri::kunknown);
    } catch (...) {
        CKirvaRunTime::Error(L"createURIObject() - Unknown Exception thrown.\nURI = %s\nAbsolute URI = %s\nState = %s",
                             text, absolute, L"");
        return nullptr;
    }
}

std::unique_ptr<CUri> createURIObjectFromBase(std::wstring_view text, std::wstring_view base, bool caseInsensitive,
                                              bool clean, std::uint32_t requestSetId, std::wstring_view siteRoot)
{
    if (base.empty())
        return createURIObject(text, {}, caseInsensitive, clean, requestSetId);
    CStdStr resolved;
    const int status = uriUtils::resolveRelativePath(base, text, resolved, siteRoot);
    if (status & uriUtils::kResolveFailureMask) {
        CKirvaRunTime::Warning(kCatAll, L"Failed to resolve URI, creating invalid URI");
        return createURIObject(text, {}, caseInsensitive, clean, requestSetId);
    }
    return createURIObject(text, resolved, caseInsensitive, clean, requestSetId);
}
