// The scan settings the web I/O works with, taken from the scan's startup
// parameters (names as in the settings document).
#pragma once

#include "platform/core/StdStr.h"

#include <vector>

struct WebRealm
{
    CStdStr real_name;  // a prefix of authority + path, or "ROOT"
    CStdStr user_name;
    CStdStr password;   // already deciphered
};

// A server of the site besides the site root's host (pattern type 0 wildcard, 1 regular expression).
struct WebServerName
{
    CStdStr pattern;
    unsigned type = 0;
    unsigned flags = 0;
};

struct CWebIOSettings
{
    int agent = 0;
    CStdStr proxy_address;
    CStdStr proxy_exceptions;
    CStdStr proxy_username;
    CStdStr proxy_password;  // already deciphered
    std::vector<WebRealm> realms;
    long max_download_size = 5242880;
    bool ignore_unknown_certificate = false;
    // The site's own hosts, the only ones that receive the "ROOT" realm.
    CStdStr site_root;
    std::vector<WebServerName> server_names2;
    // Fixed addresses of host names, each "host:port:address"; with
    // resolve_listed_only a name that is not listed is never looked up and
    // fails as not resolved (tests use it to stay off the network).
    std::vector<CStdStr> resolve_list;
    bool resolve_listed_only = false;
};
