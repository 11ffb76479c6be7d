// The document's reports shown later, the properties views' files, the
// List View export and the scan settings XML.
#include "desktop/BrowserViews.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/TextHelpers.h"
#include "desktop/VantrelDoc.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/com/Com.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "xmltransform/XMLEmitterInterfaces.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <libxml/encoding.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace kirva::desktop {

namespace {

constexpr const char* kExportHeader = "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n";
constexpr const char* kExportFailed = "Export List View failed.";
constexpr const char* kExportDone = "Export List View operation was completed successfully.";
constexpr const char* kExportFilter =
    "HTML File (*.htm;*.html)|*.htm;*.html|Comma Separated Text File (*.csv)|*.csv|XML File (*.xml)|*.xml||";
// The page-detail lists, asked for the selected page.
constexpr int kFirstPageList = 41, kLastPageList = 44;
// The list of paths marked for deployment (the report generator does not know it).
constexpr int kDeploymentList = 85;

// The declared name of code page 949 is not one iconv knows: libxml2 reads
// it as CP949, the code page it stands for.
void KnowKoreanEncodingName()
{
    static const bool known = xmlAddEncodingAlias("CP949", "KSC_5601") == 0;
    (void)known;
}

// The text in an encoding iconv knows; characters it cannot hold become
// character references (the markup of the program's XML is ASCII).
bool Encode(const std::wstring& text, const char* encoding, std::string& out)
{
    iconv_t cd = ::iconv_open(encoding, "WCHAR_T");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char buffer[16];
    for (wchar_t c : text) {
        char* in = reinterpret_cast<char*>(&c);
        size_t inLeft = sizeof c;
        char* dest = buffer;
        size_t destLeft = sizeof buffer;
        if (::iconv(cd, &in, &inLeft, &dest, &destLeft) == static_cast<size_t>(-1)) {
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
            continue;
        }
        out.append(buffer, static_cast<size_t>(dest - buffer));
    }
    ::iconv_close(cd);
    return true;
}

// Exports are the user's documents: readable as the umask allows. The
// settings may hold passwords and stay the user's own.
enum class Access { Shared, Private };

// A fresh file beside `target` (its own folder, so the rename stays on one
// file system); empty when none can be made.
std::string TemporaryBeside(const std::string& target, Access access)
{
    std::string name = target + ".XXXXXX";
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0)
        return {};
    if (access == Access::Shared) {
        const mode_t mask = ::umask(077);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    ::close(fd);
    return name;
}

// Writes through `write` to a temporary name, then renames it over the
// target: a failed export leaves an earlier file of that name whole.
bool WriteReplacing(const std::string& target, const std::function<bool(const std::string&)>& write,
                    Access access = Access::Shared)
{
    const std::string temporary = TemporaryBeside(target, access);
    if (temporary.empty())
        return false;
    if (!write(temporary) || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool synced = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    return std::fclose(file) == 0 && written && synced;
}

std::string LowerExtension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The start URL without its file name (a last part with a "." is one).
std::wstring SiteUrlOf(const std::wstring& start)
{
    const auto slash = start.find_last_of(L"\\/");
    if (slash == std::wstring::npos || start.find(L'.', slash) == std::wstring::npos)
        return start;
    return start.substr(0, slash + 1);
}

}  // namespace

void KVTLDoc::ShowReport(const std::string& url, bool comparison)
{
    if (GetProfileInt("Settings", "UseIntegratedBrowserForReports") != 0) {
        if (m_pFrame)
            m_pFrame->ShowInBrowserView(url, comparison);
    } else if (m_ports.launcher) {
        m_ports.launcher->Open(url, "open", "");
    }
}

void KVTLDoc::OnViewSiteHtmlReports()
{
    ShowReport("file://" + m_strLastHtmlReport);
}

bool KVTLDoc::CanViewSiteReport() const
{
    CKirvaRunTime::Trace(kCatCommandUpdate, L"KVTLDoc::OnUpdateViewSiteReport()");
    const int s = m_nScanStatus;
    const bool shows = s == kScanComplete || s == kScanEnded || s == kSiteMapLoaded || s == kComparisonComplete;
    return shows && !m_strLastHtmlReport.empty();
}

std::string KVTLDoc::ComparisonHomePage() const
{
    std::string folder = m_strComparisonFolder;
    ReplaceBackslashes(folder);
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder + "/index.html";
}

void KVTLDoc::OnViewComparisonReports()
{
    ShowReport(ComparisonHomePage());
}

bool KVTLDoc::GenerateSitePropertiesReports(const std::string& file, const std::string& header)
{
    IReportGenerator* reporter = GetReporter();
    const HRESULT hr = reporter ? reporter->DumpSitePropertiesToXML(AnsiToWide(file), AnsiToWide(header)) : E_POINTER;
    if (FAILED(hr))
        CKirvaRunTime::Error(L"Failed to generate site properties reports:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
    return SUCCEEDED(hr);
}

void KVTLDoc::ShowSiteProperties(IBrowserView& view)
{
    const std::string header = kirva::fmt::Narrow(
        "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>\n", m_reportOptions.propertiesStyleSheet);
    if (GenerateSitePropertiesReports(m_strPropertiesXmlFile, header))
        ShowXmlFile(view, m_strPropertiesXmlFile);
}

void KVTLDoc::ShowScanProperties(IBrowserView& view)
{
    ShowXmlFile(view, m_strParamsXmlFile);
}

bool KVTLDoc::TransformXMLBuffer(std::wstring xml, const std::string& xslFile, const std::string& outputFile)
{
    CRunTimeScope scope(kCatG02, L"KVTLDoc::TransformXMLBuffer()");
    kirva::com::ComPtr<IXMLEmitter> emitter;
    if (FAILED(kirva::com::CreateInstance(xmlemitter_identity::kClassId, CLSCTX_ALL, emitter)))
        return false;
    const std::wstring text = std::move(xml);
    if (FAILED(emitter->LoadXMLData(text)) || FAILED(emitter->LoadXSLFile(VARIANT(AnsiToWide(xslFile)))))
        return false;
    return WriteReplacing(outputFile, [&](const std::string& temporary) {
        return SUCCEEDED(emitter->TransformToFile(AnsiToWide(temporary)));
    });
}

bool KVTLDoc::WriteScanSettingsXML(const std::string& path)
{
    const std::string set = codeSet ? codeSet() : ::nl_langinfo(CODESET);
    const bool korean = set == "EUC-KR" || set == "CP949";
    const char* declared = korean ? "KSC_5601" : "ISO8859-1";
    if (korean)
        KnowKoreanEncodingName();
    CXTree tree;
    BuildSettingsTree(tree);
    CStdStr body;
    tree.getXML(body, false);
    std::string bytes;
    if (!Encode(std::wstring(body), korean ? "CP949" : "ISO-8859-1", bytes))
        return false;
    bytes.insert(0, kirva::fmt::Narrow("<?xml version=\"1.0\" encoding=\"%s\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>",
                                       declared, m_reportOptions.settingsStyleSheet));
    return WriteReplacing(path, [&](const std::string& temporary) { return WriteBytes(temporary, bytes); },
                          Access::Private);
}

bool KVTLDoc::OnSaveDocument(const std::string& path)
{
    if (CheckPathCharacters(path)) {
        const std::string chosen =
            m_ports.fileDialog ? m_ports.fileDialog->SaveFile("xprm", path, "Scan Parameters Files (*.xprm)|*.xprm||") : "";
        if (!chosen.empty() && !CheckPathCharacters(chosen) && SaveSettingsFile(chosen)) {
            m_pathName = chosen;
            m_bModified = false;
        }
        return false;
    }
    // The settings document keeps the tag tree's own file form: its reader
    // takes character references of three digits only, so a start URL in
    // another script would not come back from a Latin-1 file.
    const bool written = SaveSettingsFile(path);
    if (written)
        m_bModified = false;
    return written;
}

std::wstring KVTLDoc::BuildDeploymentReportXML()
{
    CXTree tree;
    tree.addElement(L"KIRVA_report_data", L"", L"", true);
    CXTree settings;
    settings.addElement(L"settings", L"", L"", true);
    m_params.writeXml(settings, L"settings");
    if (CXTreeNode* startup = settings.findFirst(L"startup_parameters")) {
        CXTree part;
        settings.copySubtree(startup, part);
        tree.mergeTree(part, tree.root()->firstChild(), true);
    }
    tree.addElement(L"report_name", L"Marked For Deployment", L"KIRVA_report_data", true);
    tree.addElement(L"number_of_items", std::to_wstring(m_deployMarks.size()), L"KIRVA_report_data", true);
    tree.addElement(L"site_url", SiteUrlOf(m_params.start_URI), L"KIRVA_report_data", true);
    CXTreeNode* root = tree.root()->firstChild();
    for (const auto& path : m_deployMarks) {
        CXTree row;
        row.addElement(L"report_row", L"", L"", true);
        row.addElement(L"Path", AnsiToWide(path), L"report_row", true);
        tree.mergeTree(row, root, true);
    }
    CStdStr text;
    tree.getXML(text, false);
    return std::wstring(text);
}

std::string KVTLDoc::OnExportListView(int listType, const std::string& selectedUrl)
{
    std::string result = kExportFailed;
    const std::string path =
        m_ports.fileDialog ? m_ports.fileDialog->SaveFile("txt", "KVExport", kExportFilter) : std::string();
    IReportGenerator* reporter = path.empty() ? nullptr : GetReporter();
    const std::string extension = LowerExtension(path);
    const std::string templates = m_reportOptions.templateFolder;
    std::string sheet;
    if (extension == "htm" || extension == "html")
        sheet = templates + "/ExportToHtml.xsl";
    else if (extension == "csv")
        sheet = templates + "/ExportToCSV.xsl";
    if (path.empty()) {
    } else if (listType == kDeploymentList) {
        std::wstring xml = BuildDeploymentReportXML();
        if (extension == "xml") {
            std::string bytes;
            if (Encode(xml, "ISO-8859-1", bytes) &&
                WriteReplacing(path, [&](const std::string& t) { return WriteBytes(t, kExportHeader + bytes); }))
                result = kExportDone;
        } else if (!sheet.empty() && TransformXMLBuffer(std::move(xml), sheet, path)) {
            result = kExportDone;
        }
    } else if (!reporter) {
    } else if (extension == "xml") {
        const bool written = WriteReplacing(path, [&](const std::string& t) {
            return SUCCEEDED(reporter->DumpReportDataToXML(AnsiToWide(t), listType, AnsiToWide(kExportHeader)));
        });
        if (written)
            result = kExportDone;
    } else if (sheet.empty()) {
        result = kirva::fmt::Narrow("Unable to export List View. Invalid file type ('%s').", extension);
    } else if (std::error_code ec; !std::filesystem::exists(sheet, ec)) {
        result = kirva::fmt::Narrow("List View can not be exported.\nFile %s does not exist.", sheet);
    } else {
        std::wstring xml;
        HRESULT hr = E_FAIL;
        if (listType >= kFirstPageList && listType <= kLastPageList) {
            if (!selectedUrl.empty())
                hr = reporter->DumpReportDataToXMLBuffer2(listType, AnsiToWide(selectedUrl), xml);
        } else {
            hr = reporter->DumpReportDataToXMLBuffer(listType, xml);
        }
        if (SUCCEEDED(hr) && TransformXMLBuffer(std::move(xml), sheet, path))
            result = kExportDone;
    }
    Message(result, kMbOk | kMbIconInformation);
    return result;
}

}  // namespace kirva::desktop
