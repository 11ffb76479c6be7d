// The outside test tool's verification points: scan settings recorded in the
// settings editor and played back by running the desktop program without its
// windows, site comparisons, single pages, and the results opened in the
// program. Every call answers a code (0 done, -1 failed, -2 could not start)
// and keeps nothing between calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kirva::siteprobe {

class SiteProbeRules
{
public:
    struct Ports
    {
        // The settings editor over a settings text; empty when nothing came back.
        std::function<std::wstring(int flags, const std::wstring& settings)> editSettings;
        // The desktop program with these arguments; with `wait` its exit code,
        // else 0; nothing when it could not be started.
        std::function<std::optional<int>(const std::string& program, const std::vector<std::string>& args, bool wait)>
            runProgram;
        // The comparison of two site maps into a report page; false when the
        // adaptor could not be created.
        std::function<bool(const std::wstring& baseline, const std::wstring& result, const std::wstring& templates,
                           const std::wstring& reportFolder, const std::wstring& reportPage)>
            compareSites;
        // The comparison dialog: both settings texts, or false when cancelled.
        std::function<bool(std::wstring& baseline, std::wstring& comparison)> chooseComparison;
    };
    static Ports RealPorts();
    explicit SiteProbeRules(Ports ports) : m_ports(std::move(ports)) {}

    long AnalyzeSiteRecord(const std::string& settingsPath);
    long AnalyzeSitePlayBack(const std::string& settingsPath, const std::string& siteMapPath);
    long AnalyzeSiteOpen(const std::string& siteMapPath);
    long CSRecord(const std::string& baselineSiteMap, const std::string& comparisonSettings);
    long CSPlayBack(const std::string& baselineSiteMap, const std::string& comparisonSettings,
                    const std::string& resultSiteMap);
    long CSOpen(const std::string& baselineSiteMap, const std::string& resultSiteMap);
    long WebPageRecord(const std::string& url, const std::string& settingsPath);

    // The desktop program in the test tool's install folder; empty when missing.
    static std::string MainProgramPath();
    // The test tool's install folder ("Install Directory" of its registry key).
    static std::string InstallDirectory();
    // Whether the file is a settings file rather than a site map.
    static bool IsXPRMFile(const std::string& path);
    // The settings file's copy that a playback scans: its extension made ".xprm".
    static std::string PlaybackCopyOf(const std::string& settingsPath);

private:
    bool SaveSettings(const std::wstring& settings, const std::string& path);
    // The desktop program's scan of a settings file into a site map; its exit code.
    std::optional<int> Scan(const std::string& settings, const std::string& siteMap, bool testCodes);
    std::optional<int> Run(const std::vector<std::string>& args, bool wait);

    Ports m_ports;
};

// The settings editor's flags: 2 hides the Start button, 0x40 is the one-page form.
inline constexpr int kRecordFlags = 2;
inline constexpr int kWebPageFlags = 66;

}  // namespace kirva::siteprobe
