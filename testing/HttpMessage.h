// Parsing of request heads, shared by the test server and the test proxy.
#pragma once

#include "testing/HttpTestServer.h"

#include <string>

namespace kirva::testing {

std::string Trim(const std::string& text);
std::string Lower(std::string text);
// Fills method, target, path, query, version, headers and head; false when malformed.
bool ParseRequestHead(const std::string& head, HttpRequest& request);

}  // namespace kirva::testing
