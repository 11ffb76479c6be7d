// Privacy policy reference files and policy files as a site serves them:
// fetched through the policy caches, loaded, validated (with the policies a
// reference file names), asked for the policy of a few resources, and
// exported. Every request goes to a loopback server, set as the proxy so that
// no address a file names is looked up: each path below /w3c/ serves the
// input, any other a small page.
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/WebIO.h"
#include "common/webio/WebIOSettings.h"
#include "fuzz/FuzzSupport.h"
#include "p3p/SysP3P.h"
#include "platform/core/TextConv.h"
#include "testing/HttpTestServer.h"

#include <mutex>
#include <string>

namespace {

using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;

class CNoRows : public P3P::IP3PRowWriter
{
public:
    void writeRow(const CStdStr&, const P3P::ExportRow&) override {}
};

struct Site
{
    Site()
    {
        CKirvaRunTime::StartRuntime(L"KirvaP3PFuzz", L"server");
        server.handle("*", [this](const HttpRequest& request) {
            if (request.path.find("/w3c/") == std::string::npos)
                return HttpResponse::text(200, "<html>ok</html>", "text/html");
            std::lock_guard guard(lock);
            return HttpResponse::text(200, input, "text/xml");
        });
        CWebIOSettings settings;
        settings.proxy_address = kirva::AnsiToWide(server.authority());
        CWebIO::init(settings, 2000, 2000, 2000, 1);
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }

    kirva::testing::HttpTestServer server;
    std::mutex lock;
    std::string input;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Site site;
    {
        std::lock_guard guard(site.lock);
        site.input = std::string(kirva::fuzz::Bytes(data, size));
    }
    // The input as a reference file, with the policies it names.
    const CStdStr referenceUrl = kirva::AnsiToWide(site.url("/w3c/p3p.xml"));
    if (const P3P::CPolicyReference* reference = P3P::CSysP3P::GetPolicyReference(referenceUrl, false)) {
        for (const char* path : {"/", "/index.html", "/w3c/p3p.xml", "/a/b.cgi?x=1", "/%7Euser/"}) {
            const auto resource = createURIObject(kirva::AnsiToWide(site.url(path)), {}, false, false, 0);
            if (!resource)
                continue;
            CStdStr policyFile, policyName;
            reference->findPolicyFor(*resource, policyFile, policyName);
            if (!policyFile.empty())
                P3P::CSysP3P::GetPolicy(policyFile, reference->prfId());
        }
    }
    // The input as a policy file.
    if (const P3P::CPolicy* policy = P3P::CSysP3P::GetPolicy(kirva::AnsiToWide(site.url("/w3c/policy.xml")), 1))
        policy->hasPolicyNamed(L"p1");
    CNoRows rows;
    P3P::CSysP3P::exportReferenceFiles(1, rows);
    P3P::CSysP3P::exportPolicyFiles(1, rows);
    P3P::CSysP3P::resetCaches();
    return 0;
}
