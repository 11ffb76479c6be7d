#include "desktop/FileTypes.h"

#include "common/util/Folders.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace kirva::desktop {

namespace {

bool SetDefaultValue(const std::wstring& path, const std::string& value)
{
    reg::HKEY key = nullptr;
    if (reg::RegCreateKeyEx(reg::HKEY_CLASSES_ROOT, path, reg::KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return false;
    const auto data = reg::StringData(AnsiToWide(value));
    const bool ok = reg::RegSetValueEx(key, L"", reg::REG_SZ, data.data(), data.size()) == ERROR_SUCCESS;
    reg::RegCloseKey(key);
    return ok;
}

// A path as one word of a desktop entry's Exec line.
std::string ExecQuoted(const std::string& path)
{
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

bool WriteText(const std::filesystem::path& file, const std::string& text)
{
    std::error_code ec;
    CreateFolderPath(CStdStr(kirva::AnsiToWide(file.parent_path().string())), false);
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Read by the user's own desktop session only.
        std::filesystem::permissions(temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ec);
        out << text;
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(temporary, file, ec);
    return !ec;
}

}  // namespace

bool RegisterFileTypes(const std::string& programPath)
{
    const std::string quoted = "\"" + programPath + "\"";
    const std::vector<std::pair<std::wstring, std::string>> keys = {
        {L".xprm", "KIRVAVantrel.Document"},
        {L"KIRVAVantrel.Document", "KIRVA Vantrel Document"},
        {L"KIRVAVantrel.Document\\DefaultIcon", programPath + ",1"},
        {L"KIRVAVantrel.Document\\shell\\open\\command", quoted + " \"%1\""},
        {L".xkvt", "KIRVAVantrel.SiteMap"},
        {L"KIRVAVantrel.SiteMap", "KIRVA Vantrel Site Map"},
        {L"KIRVAVantrel.SiteMap\\DefaultIcon", programPath + ",2"},
        {L"KIRVAVantrel.SiteMap\\shell\\open\\command", quoted + " /opensitemap:\"%1\""},
    };
    bool ok = true;
    for (const auto& [path, value] : keys)
        ok = SetDefaultValue(path, value) && ok;
    return ok;
}

std::string DefaultDataHome()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return data;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

bool WriteDesktopEntry(const std::string& programPath, const std::string& dataHome)
{
    const std::filesystem::path base(dataHome);
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=KIRVA Vantrel\n"
        "Exec=" + ExecQuoted(programPath) + " %f\n"
        "MimeType=application/x-kirva-xprm;application/x-kirva-xkvt;\n"
        "Terminal=false\n";
    const std::string mime =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"application/x-kirva-xprm\">\n"
        "    <comment>KIRVA Vantrel Document</comment>\n"
        "    <glob pattern=\"*.xprm\"/>\n"
        "  </mime-type>\n"
        "  <mime-type type=\"application/x-kirva-xkvt\">\n"
        "    <comment>KIRVA Vantrel Site Map</comment>\n"
        "    <glob pattern=\"*.xkvt\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n";
    const bool a = WriteText(base / "applications" / "kirva-vantrel.desktop", entry);
    const bool b = WriteText(base / "mime" / "packages" / "kirva-vantrel.xml", mime);
    return a && b;
}

}  // namespace kirva::desktop
