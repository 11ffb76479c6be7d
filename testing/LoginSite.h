// A site behind a log-in, served by a test server: /login?user=a (and, with
// a password, the form's POST of user=a&pw=<password>) sets the session's
// cookie and sends the browser on to /members.html; the members' pages answer
// 403 without that cookie. Tests add the pages that lead to the log-in.
#pragma once

#include "testing/HttpTestServer.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kirva::testing {

struct LoginSite
{
    // Wraps a body as one of the site's HTML pages.
    std::function<HttpResponse(const std::string& body)> page;
    // Path and body of each members' page.
    std::vector<std::pair<std::string, std::string>> members;
    // Empty: no form log-in, only the link's query.
    std::string password = {};

    void serve(HttpTestServer& server) const;
};

// True when the request carries the session's cookie the log-in set.
bool CarriesSession(const HttpRequest& request);

}  // namespace kirva::testing
