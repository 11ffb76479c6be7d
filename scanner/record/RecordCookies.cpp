// The cookies a response set, the request and response headers, and the
// privacy class they give the record.
#include "scanner/record/DataCaddy.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/util/DateTime.h"
#include "common/util/TextUtils.h"
#include "scanner/record/CookiePrivacy.h"

#include <boost/regex.hpp>

#include <stdexcept>

namespace {

constexpr DWORD kCategoryCookies = 0x4;
constexpr DWORD kCategoryPolicy = 0x1;

// Headers that carry credentials keep their names, never their values: the
// texts go to the site map, the database and the logs.
CStdStr WithoutCredentials(const wchar_t* headers)
{
    // Both expressions need one of these names; most headers hold none of
    // them, and the test costs a fraction of the replace passes.
    const std::wstring_view text(headers ? headers : L"");
    if (!MayContainNoCase(text, L"cookie:") && !MayContainNoCase(text, L"cookie2:") &&
        !MayContainNoCase(text, L"authorization:"))
        return CStdStr(text);
    constexpr auto syntax = boost::regex::perl | boost::regex::icase;
    static const boost::wregex credentials(LR"(^((?:Proxy-)?Authorization:|Cookie2?:)[^\r\n]*)", syntax);
    // A set cookie keeps its name and attributes.
    static const boost::wregex setCookie(LR"(^(Set-Cookie2?:[ \t]*[^=;\r\n]*=)[^;\r\n]*)", syntax);
    const std::wstring hidden = boost::regex_replace(std::wstring(text), credentials, L"$1 (hidden)");
    return CStdStr(boost::regex_replace(hidden, setCookie, L"$1(hidden)"));
}

}  // namespace

bool CDataCaddy::findCompactPolicy(CStdStr& policy)
{
    static const boost::wregex expression(LR"re(P3P:\s*CP="(.*?)")re", boost::regex::perl | boost::regex::icase);
    try {
        boost::wsmatch match;
        const std::wstring& headers = field(L"response_header").text();
        if (!MayContainNoCase(headers, L"p3p:") || !boost::regex_search(headers, match, expression))
            return false;
        policy = match.str(1);
        return true;
    } catch (const std::runtime_error&) {
        CKirvaRunTime::Trace(kCategoryPolicy, L"CDataCaddy::updatePrivacyLevel caught bad_expression using regex_search.");
        return false;
    }
}

void CDataCaddy::updatePrivacyLevel()
{
    CStdStr policy;
    const LONG judgement = findCompactPolicy(policy) ? JudgeCompactPolicy(policy) : kPolicyMissing;
    field(L"policy_class")
        .setLong(ClassifyCookie(judgement, m_cookieClasses[2], m_cookieClasses[0], m_cookieClasses[3],
                                m_cookieClasses[1]));
}

void CDataCaddy::setHeaders(const wchar_t* requestHeaders, const wchar_t* responseHeaders)
{
    field(L"request_header").setString(WithoutCredentials(requestHeaders));
    field(L"response_header").setString(WithoutCredentials(responseHeaders));
    updatePrivacyLevel();
}

void CDataCaddy::setCookieType(LONG cookieClass)
{
    if (cookieClass < 0 || static_cast<std::size_t>(cookieClass) >= m_cookieClasses.size())
        throw std::out_of_range("CDataCaddy::setCookieType: cookie class out of range");
    const auto bit = static_cast<std::size_t>(cookieClass);
    if (m_cookieClasses.test(bit))
        return;
    static constexpr const wchar_t* kTexts[] = {
        L"Setting First Party Session cookie for %s\n",
        L"Setting Third Party Session cookie for %s\n",
        L"Setting First Party Persistent cookie for %s\n",
        L"Setting Third Party Persistent cookie for %s\n",
    };
    CKirvaRunTime::Trace(kCategoryCookies, kTexts[bit], m_pUri ? m_pUri->absolute() : CStdStr());
    m_cookieClasses.set(bit);
    updatePrivacyLevel();
}

void CDataCaddy::insertCookie(const CStdStr& name, const CStdStr& path, const CStdStr& domain, bool persistent,
                              bool thirdParty, const CStdStr&, const SYSTEMTIME& expiry)
{
    try {
        CStdStr policy;
        const LONG judgement = findCompactPolicy(policy) ? JudgeCompactPolicy(policy) : kPolicyMissing;

        CStdStr expires;
        if (expiry.wMonth != 0) {
            if (expiry.wYear < 1901)
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CDataCaddy::insertCookie: Invalid SYSTEMTIME.wYear value!");
            else if (!IsCalendarTime(expiry))
                CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"CDataCaddy::insertCookie zeroing cookie expiry value "
                                                            L"because it contains invalid datetime.");
            else
                TDateTime().setSystemTime(expiry, false).format(expires, false);
        }

        // 0 first party session, 1 third party session, 2 first party
        // persistent, 3 third party persistent.
        const LONG cookieClass = 2 * LONG(persistent) + LONG(thirdParty);
        setCookieType(cookieClass);
        const LONG privacy =
            ClassifyCookie(judgement, cookieClass == 2, cookieClass == 0, cookieClass == 3, cookieClass == 1);

        // Every element is checked as it is inserted: a failed insertion ends
        // in the FATAL record below instead of a write through nothing.
        auto insert = [this](const wchar_t* name, const CStdStr& text, CXTreeNode* parent) {
            CXTreeNode* element = m_tree.insertElement(name, text, parent, true);
            CXTree::checkIterator(name, element);
            return element;
        };
        CXTreeNode* row = insert(L"SetCookie", CStdStr(), &field(L"SetCookies"));
        insert(L"name", name, row);
        insert(L"path", path, row);
        insert(L"domain", domain, row);
        insert(L"privacy_classification", CStdStr(), row)->setLong(privacy);
        insert(L"is_persistent", CStdStr(), row)->setBool(persistent);
        insert(L"is_third_party", CStdStr(), row)->setBool(thirdParty);
        insert(L"expires", expires, row);
        // A cookie's value is as often as not a session credential: the row
        // keeps the column, never the value.
        insert(L"value", CStdStr(), row);
    } catch (const CKirvaRunTime::CRuntimeException& e) {
        CKirvaRunTime::Fatal(L"CDataCaddy::insertCookie() failed:\n%s", e.message());
    }
}
