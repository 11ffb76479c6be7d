#include "testing/LoginSite.h"

namespace kirva::testing {

bool CarriesSession(const HttpRequest& request)
{
    return request.header("Cookie").find("session=s1") != std::string::npos;
}

void LoginSite::serve(HttpTestServer& server) const
{
    const std::string password = this->password;
    server.handle("/login", [password](const HttpRequest& request) {
        const bool form =
            !password.empty() && request.method == "POST" && request.body == "user=a&pw=" + password;
        if (request.query != "user=a" && !form)
            return HttpResponse::text(403, "who?");
        return HttpResponse::redirect(302, "/members.html").header("Set-Cookie", "session=s1; Path=/");
    });
    for (const auto& member : members)
        server.handle(member.first, [page = this->page, body = member.second](const HttpRequest& request) {
            return CarriesSession(request) ? page(body) : HttpResponse::text(403, "members only");
        });
}

}  // namespace kirva::testing
