// The web services of a scan of a local folder: their list, a query to the
// web server that serves the folder, and the stored test definitions.
#include "scanner/server/KirvaScanner.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/webio/MimeTypes.h"
#include "common/webio/OwnSessionFetch.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "scanner/store/DataStore.h"

namespace {

constexpr DWORD kWebTestCategory = 0x10000000;  // G-29
constexpr int kLocalFolder = 2;
constexpr int kQueryAgent = 7;

// The texts of a test's children, by name (the last one of a name counts).
WebServiceTest ReadTest(const CXTreeNode& element)
{
    WebServiceTest test;
    const std::pair<const wchar_t*, CStdStr WebServiceTest::*> fields[] = {
        {L"TestName", &WebServiceTest::testName},   {L"ServiceName", &WebServiceTest::serviceName},
        {L"MethodName", &WebServiceTest::methodName}, {L"Query", &WebServiceTest::query},
        {L"TargetValue", &WebServiceTest::targetValue}};
    for (const CXTreeNode* child = element.firstChild(); child; child = child->nextSibling())
        for (const auto& [name, field] : fields)
            if (child->name() == name)
                test.*field = child->text();
    return test;
}

void CollectTests(const CXTreeNode* node, std::vector<WebServiceTest>& tests)
{
    for (; node; node = node->nextSibling()) {
        if (node->name() == L"WebServicetest")
            tests.push_back(ReadTest(*node));
        else
            CollectTests(node->firstChild(), tests);
    }
}

// A file URI with a query names a service below the site root: the same
// path below the web address that serves the folder.
std::unique_ptr<CUri> WebAddressOf(const CUri& file, CStartupParms2& parameters)
{
    CStdStr path = file.path() + L"?" + file.query();
    const CUri* root = parameters.getSiteRootUri();
    if (root && root->kind() == CUri::kfile) {
        CStdStr folder = root->path();
        if (!folder.empty() && folder.back() != L'/')
            folder += L'/';
        if (path.compare(0, folder.size(), folder) == 0)
            path.erase(0, folder.size());
    }
    return createURIObjectFromBase(path, parameters.internet_site_root, !parameters.case_sensitive, false, 0, L"");
}

}  // namespace

HRESULT CKirvaScanner::EnumWebServices(BSTR* services)
{
    if (!services)
        return E_POINTER;
    CDataStore& store = *m_engine.getDataStore();
    if (store.getStartupParameters()->home_page_type != kLocalFolder)
        return S_OK;
    CStdStr list;
    store.beginEnumeration();
    for (CDataCaddy* record = nullptr; store.nextCaddy(record);) {
        if (record->getKind() == kkdotnetwebservice && record->getUri())
            list += record->getUri()->absolute() + L";";
        store.releaseCaddy(record);
    }
    *services = list;
    return S_OK;
}

HRESULT CKirvaScanner::WebServiceQuery(const BSTR& query, BSTR* answer)
{
    if (!answer)
        return E_POINTER;
    answer->clear();
    CStartupParms2 parameters = *m_engine.getDataStore()->getStartupParameters();
    std::unique_ptr<CUri> uri = createURIObject(query, L"", !parameters.case_sensitive, true, 0);
    if (!uri || uri->kind() != CUri::kfile) {
        *answer = kirva::fmt::Wide(L"asmx file is not  CUri::kfile %s", uri ? uri->absolute() : CStdStr(query));
        return E_FAIL;
    }
    // "?wsdl" asks for the description; any other query is a call of the service.
    const bool describe = uri->query().CompareNoCase(L"wsdl") == 0;
    if (!uri->query().empty()) {
        std::unique_ptr<CUri> web = WebAddressOf(*uri, parameters);
        if (!web) {
            *answer = kirva::fmt::Wide(L"Failed to open source: %s", uri->path());
            return E_FAIL;
        }
        uri = std::move(web);
    }
    // A web session of its own: a scan that runs meanwhile keeps its settings and connections.
    kirva::webio::OwnSessionRequest request;
    request.agent = kQueryAgent;
    CStdStr url = uri->absolute();
    if (!describe) {
        // The query goes as a form body, as the scan's own requests send it.
        url = url.substr(0, url.find(L'?'));
        request.method = "POST";
        request.body = kirva::WideToAnsi(uri->query());
        if (!request.body.empty())
            request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
    }
    CDynBinBuffer body(8192);
    DWORD status = 0;
    if (!kirva::webio::FetchOwnSession(url, request, body, status)) {
        *answer = kirva::fmt::Wide(L"Failed to open source: %s", uri->path());
        return E_FAIL;
    }
    CStdStr text;
    body.toString(text);
    *answer = text;
    return S_OK;
}

HRESULT CKirvaScanner::PersistWebTestinSitemap(const BSTR& testsXml)
{
    CKirvaRunTime::Trace(kWebTestCategory, L"PersistWebTestinSitemap");
    CStartupParms2 parameters;
    m_engine.getDataStore()->loadStartupParameters(parameters);
    parameters.dotnet_assertions.clear();
    CXTree tree;
    if (tree.parse(testsXml))
        CollectTests(tree.root(), parameters.dotnet_assertions);
    m_engine.updateStartupParameters(&parameters);
    return S_OK;
}
