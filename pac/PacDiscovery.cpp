#include "pac/PacDiscovery.h"

#include "pac/PacHostCallbacks.h"
#include "pac/StaticProxySettings.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kirva::pac {

bool DetectAutoProxyUrl(std::string& url, DWORD& error)
{
    CStdStr configured;
    if (CInternetSettingsKey().queryString(L"AutoConfigURL", configured) && !configured.empty()) {
        url = kirva::WideToAnsi(configured);
        return true;
    }
    url = DiscoverByDns(ReadSearchDomains());
    if (url.empty()) {
        error = ERROR_INTERNET_AUTODETECTION_FAILED;
        return false;
    }
    return true;
}

std::vector<std::string> ReadSearchDomains(const std::string& resolvConf)
{
    std::vector<std::string> domains;
    std::ifstream file(resolvConf);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword, domain;
        words >> keyword;
        if (keyword != "search" && keyword != "domain")
            continue;
        while (words >> domain) {
            if (domain.back() == '.')
                domain.pop_back();
            if (!domain.empty() && std::find(domains.begin(), domains.end(), domain) == domains.end())
                domains.push_back(domain);
        }
    }
    return domains;
}

std::string DiscoverByDns(const std::vector<std::string>& searchDomains)
{
    for (const auto& domain : searchDomains) {
        for (std::string suffix = domain; std::count(suffix.begin(), suffix.end(), '.') >= 1;
             suffix.erase(0, suffix.find('.') + 1)) {
            const std::string host = "wpad." + suffix;
            if (IsResolvable(host.c_str()))
                return "http://" + host + "/wpad.dat";
        }
    }
    return {};
}

}  // namespace kirva::pac
