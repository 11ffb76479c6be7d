#include "desktop/CommandLine.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/ProgramSettings.h"
#include "desktop/TextHelpers.h"
#include "platform/registry/Registry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kirva::desktop {

namespace {

bool AccessKeyExists()
{
    reg::HKEY key = nullptr;
    if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kAccessKey, reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    reg::RegCloseKey(key);
    return true;
}

bool Readable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

int MapReportType(const std::string& text)
{
    switch (std::atoi(text.c_str())) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 5;
    default:
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Unknown report type on command line, defaulting to Warvel report");
        return 2;
    }
}

}  // namespace

KVTLCommandLineInfo::KVTLCommandLineInfo() : accessKey(AccessKeyExists()) {}

void KVTLCommandLineInfo::Parse(const std::vector<std::string>& arguments)
{
    for (const auto& argument : arguments) {
        const bool flag = !argument.empty() && (argument[0] == '/' || argument[0] == '-');
        if (flag && ParseParam(argument.substr(1)))
            continue;
        if (fileName.empty() && !argument.empty() && argument[0] != '-')
            fileName = argument;
    }
}

bool KVTLCommandLineInfo::ParseParam(const std::string& flag)
{
    // The table order decides which option a prefix names. An automation
    // option without the access key is recognised and then ignored.
    bool matched = false;
    auto option = [&](const char* name, bool needsKey) {
        if (matched || !StartsWithNoCase(flag, name))
            return false;
        matched = true;
        return !needsKey || accessKey;
    };
    auto argumentOf = [&](const char* name) { return flag.substr(std::char_traits<char>::length(name)); };

    if (option("scan:", false)) {
        scanFile = argumentOf("scan:");
        scan = !scanFile.empty();
    } else if (option("savemap:", false)) {
        siteMapFile = argumentOf("savemap:");
        saveMap = !siteMapFile.empty();
    } else if (option("baseline:", false)) {
        baselineFile = argumentOf("baseline:");
        comparison = true;
    } else if (option("compare:", false)) {
        comparisonFile = argumentOf("compare:");
        comparison = true;
    } else if (option("showproblems", false)) {
        showProblems = true;
    } else if (option("tescodes", false)) {
        resultCodes = true;
    } else if (option("nodialog", false)) {
        showDialog = false;
    } else if (option("report:", true)) {
        reportFile = argumentOf("report:");
        report = !reportFile.empty();
    } else if (option("type:", true)) {
        reportType = MapReportType(argumentOf("type:"));
    } else if (option("script:", true)) {
        scriptFile = argumentOf("script:");
        script = !scriptFile.empty();
    } else if (option("?", true)) {
        help = true;
    } else if (option("nogui", true)) {
        noGui = true;
    } else if (option("kvttox:", true)) {
        conversionPath = argumentOf("kvttox:");
        convert = true;
        noGui = true;
    } else if (option("opensitemap:", false)) {
        siteMapFile = argumentOf("opensitemap:");
        openSiteMap = Readable(siteMapFile);
    }
    return matched;
}

bool HasUnsafeArgument(const std::vector<std::string>& arguments)
{
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& a) {
        return a.find(" /") != std::string::npos || a.find('"') != std::string::npos;
    });
}

bool CommandLineNamesSiteMap(const std::vector<std::string>& arguments)
{
    for (auto argument : arguments) {
        std::transform(argument.begin(), argument.end(), argument.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (argument.find(".xkvt") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace kirva::desktop
