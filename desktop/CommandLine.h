// The program's command line: options after "/" or "-", recognised by their
// beginning without regard to case; their file arguments keep their case.
#pragma once

#include <string>
#include <vector>

namespace kirva::desktop {

class KVTLCommandLineInfo
{
public:
    // Reads whether the automation key exists (HKLM "Debug Keys\access").
    KVTLCommandLineInfo();
    explicit KVTLCommandLineInfo(bool accessKey) : accessKey(accessKey) {}

    // Every argument after the program name.
    void Parse(const std::vector<std::string>& arguments);
    // One flag argument: the text after its "/" or "-". False when it names
    // none of the program's options (a "/" argument is then a file path).
    bool ParseParam(const std::string& flag);

    bool accessKey = false;
    bool scan = false;
    bool saveMap = false;
    bool report = false;
    bool script = false;
    bool comparison = false;
    bool help = false;
    int reportType = 2;
    bool noGui = false;
    bool showDialog = true;
    bool convert = false;
    bool showProblems = false;
    bool resultCodes = false;
    bool openSiteMap = false;

    std::string scanFile;
    std::string reportFile;
    std::string siteMapFile;
    std::string scriptFile;
    std::string baselineFile;
    std::string comparisonFile;
    std::string conversionPath;
    // A plain argument: the settings or site-map file to open at start-up.
    std::string fileName;
};

// The program's usage text (its answer to --help).
extern const char* const kUsageText;
// The first argument that looks like an option ("-" or "--" before a word)
// and names none of the program's; empty when there is none. A "/" argument
// that names no option is a file path and never unknown.
std::string UnknownOption(const std::vector<std::string>& arguments);
// True when an argument asks for the usage text.
bool AsksForHelp(const std::vector<std::string>& arguments);

// True when an argument holds a blank followed by "/" or a double quote,
// which ends the program at once.
bool HasUnsafeArgument(const std::vector<std::string>& arguments);
// True when the whole command line, lower-cased, names a ".xkvt" file.
bool CommandLineNamesSiteMap(const std::vector<std::string>& arguments);

}  // namespace kirva::desktop
