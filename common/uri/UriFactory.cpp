// Creation of URI objects of the class their scheme selects.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/uri/UriText.h"
#include "common/uri/UriUtils.h"
#include "common/util/TextUtils.h"

namespace {

constexpr DWORD kCatUri = 4;
constexpr DWORD kCatAll = 0xFFFFFFFF;

// The text cleaned before its fragment (from the last '#'), the fragment kept
// as it is. A text that needs no cleaning, as most do, is returned itself;
// otherwise the cleaned text is kept in storage (which text may view).
std::wstring_view CleanKeepingFragment(std::wstring_view text, std::wstring& storage)
{
    const std::size_t hash = LastHashMark(text);
    const std::wstring_view head = text.substr(0, hash);
    if (!uriUtils::needsCleaning(head))
        return text;
    CStdStr cleaned(head);
    uriUtils::cleanUri(cleaned, true);
    if (hash != std::wstring_view::npos)
        cleaned.append(text.substr(hash));
    storage = std::move(cleaned);
    return storage;
}

// Scheme names compare as their lower-case forms.
bool IsScheme(std::wstring_view scheme, std::wstring_view name)
{
    return scheme.size() == name.size() && StartsWithLowered(scheme, name);
}

}  // namespace

std::unique_ptr<CUri> createURIObject(std::wstring_view textIn, std::wstring_view absoluteIn, bool caseInsensitive,
                                      bool clean, std::uint32_t requestSetId)
{
    std::wstring_view text = textIn;
    std::wstring_view absolute = absoluteIn;
    try {
        std::wstring textStorage;
        std::wstring absoluteStorage;
        if (clean)
            text = CleanKeepingFragment(text, textStorage);
        if (!absolute.empty()) {
            // The fragment of the text as met goes on an absolute form without one.
            const std::size_t hash = LastHashMark(textIn);
            if (hash != std::wstring_view::npos && absolute.find(L'#') == std::wstring_view::npos) {
                absoluteStorage.reserve(absolute.size() + textIn.size() - hash);
                absoluteStorage.append(absolute).append(textIn.substr(hash));
                absolute = absoluteStorage;
            }
            if (clean)
                absolute = CleanKeepingFragment(absolute, absoluteStorage);
        }
        const std::wstring_view dispatch = absolute.empty() ? text : absolute;

        // POSIX paths are local files; "//..." stays a reference without scheme.
        if (dispatch.starts_with(L"/") && !dispatch.starts_with(L"//"))
            return std::make_unique<CFileUri>(text, absolute, caseInsensitive);
        const std::size_t colon = dispatch.find(L':');
        if (colon == std::wstring_view::npos) {
            if (dispatch.starts_with(L"\\\\"))
                return std::make_unique<CFileUri>(text, absolute, caseInsensitive);
            CKirvaRunTime::Warning(kCatUri, L"createURIObject() - No scheme present, Invalid URI created:\n%s", dispatch);
            return std::make_unique<CUri>(text, absolute, caseInsensitive, 0, CUri::kunknown);
        }
        const std::wstring_view scheme = dispatch.substr(0, colon);
        if (IsScheme(scheme, L"http") || IsScheme(scheme, L"https"))
            return std::make_unique<CHttpUri>(text, absolute, caseInsensitive, requestSetId);
        if (IsScheme(scheme, L"mailto"))
            return std::make_unique<CMailtoUri>(text, absolute, caseInsensitive);
        if (IsScheme(scheme, L"file") || scheme.size() == 1)
            return std::make_unique<CFileUri>(text, absolute, caseInsensitive);
        if (IsScheme(scheme, L"ftp"))
            return std::make_unique<CFtpUri>(text, absolute, caseInsensitive);
        if (IsScheme(scheme, L"gopher"))
            return std::make_unique<CGopherUri>(text, absolute, caseInsensitive);
        if (IsScheme(scheme, L"news"))
            return std::make_unique<CNewsUri>(text, absolute, caseInsensitive);
        if (IsScheme(scheme, L"telnet"))
            return std::make_unique<CTelnetUri>(text, absolute, caseInsensitive);
        CKirvaRunTime::Warning(kCatUri, L"createURIObject() - Unknown scheme, Invalid URI object created:\n%s", text);
        return std::make_unique<CUri>(text, absolute, caseInsensitive, 0, CUri::kunknown);
    } catch (...) {
        CKirvaRunTime::Error(L"createURIObject() - Unknown Exception thrown.\nURI = %s\nAbsolute URI = %s\nState = %s",
                             textIn, absoluteIn, L"");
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
