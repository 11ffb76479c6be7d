#include "siteprobe/SiteProbeRules.h"

#include "adaptor/AdaptorInterfaces.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Process.h"
#include "platform/registry/Registry.h"
#include "xparam/XprmInterfaces.h"

#include <cstdlib>
#include <filesystem>

namespace kirva::siteprobe {
namespace fs = std::filesystem;

namespace {

constexpr DWORD kCategory = 32;
constexpr const wchar_t* kTestToolKey = L"SOFTWARE\\Tessaro Software\\Tessaro Test\\8";

// A path handed on to the desktop program: a double quote is refused, so no
// path can smuggle an option into its command line.
bool Acceptable(const std::string& path) { return path.find('"') == std::string::npos; }

// A folder of this call's own (mode 0700), for the files the desktop program
// reads; empty when none could be made.
std::string PrivateFolder()
{
    std::string pattern = (fs::temp_directory_path() / "kirva-siteprobe-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

std::wstring ReadSettingsText(const std::string& path)
{
    std::error_code ec;
    if (!fs::exists(path, ec))
        return {};
    CXTree tree;
    if (!tree.LoadXTreeFromFile(AnsiToWide(path).c_str()))
        return {};
    CStdStr text;
    tree.getXML(text, false);
    return text;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::error_code ec;
    return fs::copy_file(from, to, fs::copy_options::none, ec) && !ec;
}

}  // namespace

std::string SiteProbeRules::InstallDirectory()
{
    const std::optional<std::wstring> value =
        reg::ReadStringValue(reg::HKEY_LOCAL_MACHINE, kTestToolKey, L"Install Directory");
    if (!value)
        return {};
    std::string folder = WideToUtf8(*value);
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();
    return folder;
}

std::string SiteProbeRules::MainProgramPath()
{
    const std::string folder = InstallDirectory();
    const std::string path = folder.empty() ? std::string() : folder + "/KIRVAVantrel701";
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) {
        CKirvaRunTime::Trace(kCategory, L"CAutomateSiteProbe::GetPathToSiteProbeExe() siteprobe does not exist!");
        return {};
    }
    CKirvaRunTime::Trace(kCategory, L"CAutomateSiteProbe::GetPathToSiteProbeExe() siteprobe is at: %s", AnsiToWide(path));
    return path;
}

bool SiteProbeRules::IsXPRMFile(const std::string& path)
{
    try {
        CXTree tree;
        if (!tree.LoadXTreeFromFile(AnsiToWide(path).c_str()) || tree.begin() == tree.end())
            return false;
        const CStdStr& root = tree.begin()->name();
        return root == L"scan_parameters_dialog" || root == L"startup_parameters";
    } catch (const std::exception&) {
        CKirvaRunTime::Trace(kCategory, L"IsXPRMFile() caught an exception.");
        return false;
    }
}

std::string SiteProbeRules::PlaybackCopyOf(const std::string& settingsPath)
{
    const std::size_t dot = settingsPath.rfind('.');
    const std::size_t slash = settingsPath.rfind('/');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? settingsPath.substr(0, dot) : settingsPath) + ".xprm";
}

bool SiteProbeRules::SaveSettings(const std::wstring& settings, const std::string& path)
{
    std::error_code ec;
    const fs::path target(path);
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    CXTree tree;
    return tree.parse(settings) && tree.SaveXTreeToFile(AnsiToWide(path).c_str(), false, false);
}

std::optional<int> SiteProbeRules::Run(const std::vector<std::string>& args, bool wait)
{
    const std::string program = MainProgramPath();
    if (program.empty())
        return std::nullopt;
    return m_ports.runProgram(program, args, wait);
}

std::optional<int> SiteProbeRules::Scan(const std::string& settings, const std::string& siteMap, bool testCodes)
{
    std::vector<std::string> args{"/nodialog", "/scan:" + settings, "/savemap:" + siteMap};
    if (testCodes)
        args.push_back("/tescodes");
    return Run(args, true);
}

long SiteProbeRules::AnalyzeSiteRecord(const std::string& settingsPath)
{
    if (settingsPath.empty())
        return -1;
    const std::wstring settings = m_ports.editSettings(kRecordFlags, ReadSettingsText(settingsPath));
    if (settings.empty())
        return -1;
    CKirvaRunTime::Trace(kCategory, L"SiteProbeRules::AnalyzeSiteRecord() saving scan settings to %s",
                         AnsiToWide(settingsPath));
    return SaveSettings(settings, settingsPath) ? 0 : -1;
}

long SiteProbeRules::AnalyzeSitePlayBack(const std::string& settingsPath, const std::string& siteMapPath)
{
    CKirvaRunTime::Trace(kCategory, L"SiteProbeRules::AnalyzeSitePlayBack()");
    if (settingsPath.empty() || siteMapPath.empty() || !Acceptable(settingsPath) || !Acceptable(siteMapPath)) {
        CKirvaRunTime::Trace(kCategory, L"SiteProbeRules::AnalyzeSitePlayBack() insuficient parameters exiting.");
        return -2;
    }
    // A settings file that is already ".xprm" is its own copy: that copy fails.
    const std::string copy = PlaybackCopyOf(settingsPath);
    if (!CopyFile(settingsPath, copy))
        return -2;
    CKirvaRunTime::Trace(kCategory, L"AnalyzeSitePlayBack() - Calling Vantrel with command line:%s",
                         AnsiToWide("/nodialog /scan:\"" + copy + "\" /savemap:\"" + siteMapPath + "\" /tescodes"));
    const std::optional<int> exit = Scan(copy, siteMapPath, true);
    long code = -1;
    if (exit) {
        CKirvaRunTime::Trace(kCategory, L"SiteProbeRules::AnalyzeSitePlayBack() exit code: %d", *exit);
        code = *exit == 1 ? 0 : -1;
        std::error_code ec;
        fs::remove(copy, ec);
    }
    return code;
}

long SiteProbeRules::AnalyzeSiteOpen(const std::string& siteMapPath)
{
    if (IsXPRMFile(siteMapPath))
        return AnalyzeSiteRecord(siteMapPath);
    const std::string program = MainProgramPath();
    if (program.empty() || !Acceptable(siteMapPath))
        return -2;
    const std::string folder = PrivateFolder();
    const std::string copy = folder.empty() ? std::string() : folder + "/sitemap.xkvt";
    if (copy.empty() || !CopyFile(siteMapPath, copy)) {
        CKirvaRunTime::Error(L"Unable to copy sitemap from: %s to: %s", AnsiToWide(siteMapPath), AnsiToWide(copy));
        return -2;
    }
    CKirvaRunTime::Trace(kCategory, L"SiteProbeRules::AnalyzeSiteOpen() Launching SiteProbe: %s CommandLine: %s ",
                         AnsiToWide(program), AnsiToWide("/nodialog /showproblems \"" + copy + "\""));
    // The copy stays: the program opens it after this call has returned.
    return m_ports.runProgram(program, {"/nodialog", "/showproblems", copy}, false) ? 0 : -2;
}

long SiteProbeRules::CSRecord(const std::string& baselineSiteMap, const std::string& comparisonSettings)
{
    long code = baselineSiteMap.empty() || comparisonSettings.empty() ? -2 : 0;
    std::wstring baseline, comparison;
    m_ports.chooseComparison(baseline, comparison);
    CKirvaRunTime::Trace(128, L"SiteProbeRules::CSRecord() Baseline: %s Comparison: %s", baseline, comparison);
    if (baseline.empty() || comparison.empty())
        return -1;
    if (code != 0 || !Acceptable(baselineSiteMap))
        return -2;
    if (!SaveSettings(comparison, comparisonSettings)) {
        CKirvaRunTime::Trace(kCategory, L"SiteProbeRules::CSRecord() unable to save comparison xprm file: %s",
                             AnsiToWide(comparisonSettings));
        return -1;
    }
    const std::string folder = PrivateFolder();
    const std::string baselineSettings = folder.empty() ? std::string() : folder + "/baselinetemp.xprm";
    if (!baselineSettings.empty() && SaveSettings(baseline, baselineSettings)) {
        CKirvaRunTime::Trace(kCategory, L"CSRecord() calling vantrel(%s): %s", AnsiToWide(MainProgramPath()),
                             AnsiToWide("/nodialog /scan:\"" + baselineSettings + "\" /savemap:\"" + baselineSiteMap + "\""));
        Scan(baselineSettings, baselineSiteMap, false);
    }
    std::error_code ec;
    if (!folder.empty())
        fs::remove_all(folder, ec);
    return code;
}

long SiteProbeRules::CSPlayBack(const std::string& baselineSiteMap, const std::string& comparisonSettings,
                                    const std::string& resultSiteMap)
{
    std::error_code ec;
    if (!fs::exists(comparisonSettings, ec) || !Acceptable(resultSiteMap))
        return -2;
    const std::string copy = PlaybackCopyOf(comparisonSettings);
    if (!CopyFile(comparisonSettings, copy))
        return -2;
    const std::optional<int> exit = Scan(copy, resultSiteMap, true);
    if (exit)
        fs::remove(copy, ec);
    // A scan that failed leaves no site map worth comparing.
    if (!exit || *exit != 1)
        return -1;
    const std::string folder = PrivateFolder();
    if (folder.empty())
        return -2;
    const std::string templates = InstallDirectory() + "/HTMLTemplates";
    if (!m_ports.compareSites(AnsiToWide(baselineSiteMap), AnsiToWide(resultSiteMap), AnsiToWide(templates), AnsiToWide(folder + "/"),
                              AnsiToWide(folder + "/comparison.html")))
        return -2;
    return -1;
}

long SiteProbeRules::CSOpen(const std::string& baselineSiteMap, const std::string& resultSiteMap)
{
    std::error_code ec;
    if (!fs::exists(baselineSiteMap, ec) || !fs::exists(resultSiteMap, ec))
        return -1;
    const std::string program = MainProgramPath();
    if (program.empty() || !Acceptable(baselineSiteMap) || !Acceptable(resultSiteMap))
        return -1;
    CKirvaRunTime::Trace(kCategory, L"CSOpen() calling vantrel: %s",
                         AnsiToWide("/baseline:\"" + baselineSiteMap + "\" /compare:\"" + resultSiteMap + "\""));
    return m_ports.runProgram(program, {"/baseline:" + baselineSiteMap, "/compare:" + resultSiteMap}, false) ? 0 : -1;
}

long SiteProbeRules::WebPageRecord(const std::string& url, const std::string& settingsPath)
{
    if (url.empty() || settingsPath.empty())
        return -1;
    const bool web = url.starts_with("http://") || url.starts_with("https://");
    const bool local = url.starts_with("file://");
    if (!web && !local) {
        CKirvaRunTime::Trace(kCategory, L"CAutomateSiteProbe::LaunchOpenSiteDialog() - invalid URL!");
        return -1;
    }
    CStartupParms2 parameters;
    parameters.setDefaults();
    parameters.start_URI = AnsiToWide(url);
    parameters.resolveStartLocation();
    parameters.home_page_type = web ? 1 : 2;
    CStdStr text;
    parameters.writeText(text);
    const std::wstring settings = m_ports.editSettings(kWebPageFlags, text);
    if (settings.empty())
        return -1;
    CKirvaRunTime::Trace(kCategory, L"SiteProbeRules::WebPageRecord() saving scan settings to %s",
                         AnsiToWide(settingsPath));
    return SaveSettings(settings, settingsPath) ? 0 : -1;
}

SiteProbeRules::Ports SiteProbeRules::RealPorts()
{
    Ports ports;
    ports.editSettings = [](int flags, const std::wstring& settings) -> std::wstring {
        CLSID clsid{};
        com::ComPtr<::IXprm2> editor;
        if (FAILED(CLSIDFromProgID(xprm_identity::kVersionIndependentProgId, &clsid)) ||
            FAILED(com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, editor)))
            return {};
        BSTR text = settings;
        INT operation = 0;
        if (FAILED(editor->GetXParams(flags, &text, &operation)))
            return {};
        return std::wstring(text);
    };
    ports.runProgram = [](const std::string& program, const std::vector<std::string>& args,
                          bool wait) -> std::optional<int> {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        int code = 0;
        if (!kernel::StartProcess(argv, {}, wait, &code))
            return std::nullopt;
        return code;
    };
    ports.compareSites = [](const std::wstring& baseline, const std::wstring& result, const std::wstring& templates,
                            const std::wstring& folder, const std::wstring& page) {
        com::ComPtr<ISite1Manager2> adaptor;
        if (FAILED(com::CreateInstance(adaptor_identity::kClassId, CLSCTX_ALL, adaptor)))
            return false;
        adaptor->DoSiteComparison(baseline, result, templates, folder, page);
        return true;
    };
    return ports;
}

}  // namespace kirva::siteprobe
