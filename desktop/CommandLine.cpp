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

const char* const kUsageText =
    "Usage: KIRVAVantrel701 [options] [FILE.xprm | FILE.xkvt]\n"
    "The site owner's program. Without a display (QT_QPA_PLATFORM=offscreen, or\n"
    "no X or Wayland display) only a run that ends by itself (/scan:, or the\n"
    "check of a site map, /opensitemap:) can work.\n"
    "  /scan:FILE          scan with the settings file FILE (.xprm), save the site\n"
    "                      map, the reports and the scan, then end\n"
    "  /savemap:FILE       keep the scan's site map (.xkvt) in FILE (a relative name\n"
    "                      is taken from the current folder; its folder must exist)\n"
    "  /nodialog           do not show the scan-parameters sheet\n"
    "  /tescodes           exit code of a /scan: run: 0 the problems report has\n"
    "                      rows, 1 no problems, 2 the scan could not run or failed\n"
    "  /opensitemap:FILE   open a saved site map; without a display, say what it\n"
    "                      lacks (records that could not be read, a scan that did\n"
    "                      not end) and end: 2 when it is not a whole scan\n"
    "  /baseline:FILE /compare:FILE   compare two site maps\n"
    "  /showproblems       show the problems report\n"
    "  --register-components   register this build's engine, adaptor, report\n"
    "                      generator, report transformer, scan-parameters editor,\n"
    "                      script player, script parser and FTP module for the\n"
    "                      user, then end\n"
    "  --register-file-types   write the desktop entry and MIME types, then end\n"
    "  -h, --help          show this text and end\n"
    "Options start with \"/\" or \"-\" and are recognised by their beginning,\n"
    "without regard to case. A signal (SIGINT, SIGTERM) stops a scan, saves the\n"
    "site map and ends with 128 + the signal's number.\n";

bool AsksForHelp(const std::vector<std::string>& arguments)
{
    return std::any_of(arguments.begin(), arguments.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h" || a == "-help"; });
}

std::string UnknownOption(const std::vector<std::string>& arguments)
{
    KVTLCommandLineInfo probe(true);
    for (const auto& argument : arguments) {
        if (argument.size() < 2 || argument[0] != '-')
            continue;
        if (argument == "--register-file-types" || argument == "--register-components")
            continue;
        if (!probe.ParseParam(argument.substr(1)))
            return argument;
    }
    return {};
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
