#include "desktop/DocumentTools.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "common/xtree/XTreeNode.h"
#include "desktop/Ports.h"
#include "desktop/PreferencesPages.h"
#include "desktop/ProgramPaths.h"
#include "desktop/ProgramSettings.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Process.h"
#include "platform/registry/Registry.h"
#include "common/runtime/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kirva::desktop {

namespace {

constexpr const char* kVantrel = "KIRVA Vantrel";
constexpr UINT kMbOkCancel = 0x1;
constexpr UINT kMbIconQuestion = 0x20;

class ProcessStarter final : public IProgramStarter
{
public:
    bool Start(const std::vector<std::string>& argv, const std::string& folder) override
    {
        return !argv.empty() && kernel::StartProcess(argv, folder, false);
    }
    int Run(const std::vector<std::string>& argv) override
    {
        int code = -1;
        if (argv.empty() || !kernel::StartProcess(argv, "", true, &code))
            return -1;
        return code;
    }
};

std::string FolderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

// A file of the user's alone, made anew (never through a link standing there).
bool WritePrivateFile(const std::string& path, const std::string& text)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

}  // namespace

IProgramStarter& SystemProgramStarter()
{
    static ProcessStarter starter;
    return starter;
}

std::vector<std::string> SplitCommandWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

bool KVTLDoc::GenerateDefectInfo(const std::string& url, std::string& shortText, std::string& longText)
{
    std::wstring shortWide, longWide;
    if (!m_pScanner || FAILED(m_pScanner->GenerateTessaroDefectInfo(AnsiToWide(url), shortWide, longWide)))
        return false;
    shortText = WideToAnsi(shortWide);
    longText = WideToAnsi(longWide);
    return true;
}

ToolsContext ToolsContextOf(KVTLDoc& doc)
{
    ToolsContext context;
    context.selectedFilePath = [&doc] { return doc.GetCurrentSelectedFilePath(); };
    context.selectedIsPage = [&doc] { return doc.IsSelectedPage(); };
    context.selectedIsImage = [&doc] { return doc.IsSelectedImage(); };
    context.selectedIsFetchedCopy = [&doc] { return doc.SiteKind() != 2; };
    context.hasSelectedNode = [&doc] { return !doc.GetSelectedNode().empty(); };
    context.selectedUrl = [&doc] { return doc.SelectedUrl(); };
    context.selectedUrls = [&doc] { return doc.GetSelectedURLs(); };
    context.defectInfo = [&doc](const std::string& url, std::string& s, std::string& l) {
        const std::wstring key = doc.NodeKeyOf(AnsiToWide(url));
        return doc.GenerateDefectInfo(key.empty() ? url : WideToAnsi(key), s, l);
    };
    context.editStartupParms = [&doc](int flags) { doc.EditStartupParms(flags); };
    context.extendedSettings = [&doc]() -> const CXTree* { return &doc.params().extended_settings; };
    context.generateSummaryReport = [&doc] {
        const int type = doc.ReportType();
        doc.SetReportType(2);
        doc.GenerateReports(0);
        doc.SetReportType(type);
    };
    return context;
}

CDocumentTools::CDocumentTools(ToolsContext context, IProgramStarter& starter, IMessageBox* box,
                               ILauncher* launcher, IPreferencesSheet* preferences, IFileDialog* files)
    : programFolder(ProgramFolder()), temporaryFolder(TemporaryFolder()), m_context(std::move(context)),
      m_starter(starter), m_box(box), m_launcher(launcher), m_preferences(preferences), m_files(files)
{
}

std::vector<std::string> CDocumentTools::TextEditorCommand()
{
    if (std::string editor = GetProfileString("Settings", "HtmlEditor"); !editor.empty())
        return {editor};
    for (const char* variable : {"VISUAL", "EDITOR"})
        if (const char* value = std::getenv(variable); value && *value)
            if (auto words = SplitCommandWords(value); !words.empty())
                return words;
    return {};
}

std::string CDocumentTools::ExistingSelectedFile()
{
    const std::string path = m_context.selectedFilePath ? m_context.selectedFilePath() : std::string();
    if (path.empty())
        return {};
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (m_box)
            m_box->Show(fmt::Narrow("Failed to open %s:\n%s", path, std::strerror(error)), kMbOk | kMbIconExclamation);
        return {};
    }
    return path;
}

bool CDocumentTools::StartFailed(const std::string& program)
{
    if (m_box)
        m_box->Show(fmt::Narrow("%s was unabled to start '%s'.", kVantrel, program), kMbOk | kMbIconStop);
    return false;
}

void CDocumentTools::OpenWithTextEditor(const char* programName)
{
    const std::string path = ExistingSelectedFile();
    if (path.empty())
        return;
    std::vector<std::string> argv = TextEditorCommand();
    if (argv.empty()) {
        StartFailed(programName);
        return;
    }
    const std::string program = argv.front();
    argv.push_back(path);
    if (!m_starter.Start(argv, ""))
        StartFailed(program);
}

void CDocumentTools::OnOpenWithOther()
{
    const std::string path = ExistingSelectedFile();
    if (path.empty() || !m_files)
        return;
    const std::string program = m_files->OpenFile(kProgramFilter);
    if (program.empty())
        return;
    if (!m_starter.Start({program, path}, ""))
        StartFailed(program);
}

void CDocumentTools::OnOpenWithEditor()
{
    const std::string path = m_context.selectedFilePath ? m_context.selectedFilePath() : std::string();
    if (path.empty())
        return;
    if (m_context.selectedIsImage && m_context.selectedIsImage())
        OpenWithImageEditor(path);
    else if (m_context.selectedIsPage && m_context.selectedIsPage())
        OpenWithHtmlEditor(path);
    else
        OpenWithAssociatedEditor(path);
}

bool CDocumentTools::OpenWithConfiguredEditor(const std::string& path, const char* useDefault,
                                              const char* editorValue)
{
    if (path.empty())
        return false;
    if (GetProfileInt("Settings", useDefault) != 0)
        return OpenWithAssociatedEditor(path);
    std::string editor = GetProfileString("Settings", editorValue);
    if (editor.empty()) {
        if (!m_box || m_box->Show(kNoEditor, kMbOkCancel | kMbIconQuestion) != kIdOk)
            return false;
        if (m_preferences)
            m_preferences->Show(kPrefsFileLocationsPage, 0);
        editor = GetProfileString("Settings", editorValue);
        if (editor.empty())
            return false;
    }
    if (!m_starter.Start({editor, path}, ""))
        return StartFailed(editor);
    return true;
}

bool CDocumentTools::OpenWithHtmlEditor(const std::string& path)
{
    return OpenWithConfiguredEditor(path, "UseDefaultHtmlEditor", "HtmlEditor");
}

bool CDocumentTools::OpenWithImageEditor(const std::string& path)
{
    return OpenWithConfiguredEditor(path, "UseDefaultImageEditor", "ImageEditor");
}

bool CDocumentTools::OpenWithAssociatedEditor(const std::string& path)
{
    // A copy fetched from the server is the server's bytes: it is edited,
    // never run, and never made runnable.
    const bool fetched = m_context.selectedIsFetchedCopy && m_context.selectedIsFetchedCopy();
    if (fetched)
        ::chmod(path.c_str(), 0600);
    std::vector<std::string> editor;
    for (const char* variable : {"VISUAL", "EDITOR"})
        if (const char* value = std::getenv(variable); editor.empty() && value && *value)
            editor = SplitCommandWords(value);
    if (!editor.empty()) {
        editor.push_back(path);
        if (m_starter.Start(editor, ""))
            return true;
    }
    if (!fetched && m_starter.Start({"xdg-open", path}, ""))
        return true;
    if (m_box)
        m_box->Show(kNoAssociation, kMbOk | kMbIconExclamation);
    return false;
}

void CDocumentTools::OnLaunchTarnoc()
{
    const std::string program = programFolder + "/" + kMonitorProgram;
    if (::access(program.c_str(), X_OK) == 0 && m_starter.Start({program}, ""))
        return;
    if (m_box)
        m_box->Show(fmt::Narrow("%s could not be started.  Please make sure that the file '%s' exists in the %s "
                                "directory.\n",
                                "KIRVA Tarnoc", kMonitorProgram, kVantrel),
                    kMbOk | kMbIconStop);
}

bool CDocumentTools::IsDefectEntryAvailable()
{
    m_defectProgram.clear();
    CRegistry key(kTestToolKey, reg::KEY_READ, reg::HKEY_LOCAL_MACHINE);
    CStdStr value;
    if (!key.Open() || !key.queryString(L"Defect Entry Exe", value) || value.size() * sizeof(wchar_t) > 1024)
        return false;
    const std::string path = WideToAnsi(value);
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return false;
    m_defectProgram = path;
    return true;
}

void CDocumentTools::EnterDefects(const std::vector<std::string>& urls)
{
    if (m_defectProgram.empty() && !IsDefectEntryAvailable())
        return;
    std::string shortText, longText;
    const bool node = m_context.hasSelectedNode && m_context.hasSelectedNode();
    if (urls.size() == 1 || (urls.empty() && node)) {
        const std::string url = urls.empty() ? (m_context.selectedUrl ? m_context.selectedUrl() : "") : urls.front();
        if (!m_context.defectInfo || !m_context.defectInfo(url, shortText, longText))
            return;
    } else if (m_context.multiDefectText) {
        m_context.multiDefectText(urls, shortText, longText);
    } else {
        shortText = fmt::Narrow("Problems on %d pages", static_cast<int>(urls.size()));
        for (const std::string& url : urls)
            longText += url + "\n";
    }
    CKirvaRunTime::Trace(1, L"(%s) defect command line: /D \"%s\" /N \"%s\"", AnsiToWide(m_defectProgram),
                         AnsiToWide(shortText), AnsiToWide(longText));
    if (m_starter.Start({m_defectProgram, "/D", shortText, "/N", longText}, ""))
        return;
    // The long text goes through a file: it is written before the program
    // that is told of it starts, in the user's own folder.
    const std::string file = temporaryFolder.empty() ? std::string() : temporaryFolder + "/defects.txt";
    if (!file.empty() && WritePrivateFile(file, longText) &&
        m_starter.Start({m_defectProgram, "/D", shortText, "/N", "Details in defects.txt"}, "")) {
        std::vector<std::string> editor = TextEditorCommand();
        if (editor.empty())
            editor = {"xdg-open"};
        editor.push_back(file);
        m_starter.Start(editor, "");
        return;
    }
    if (!file.empty())
        ::unlink(file.c_str());
    if (m_box)
        m_box->Show(kDefectEntryFailed, kMbOk | kMbIconStop);
}

void CDocumentTools::OnAddSentrels()
{
    // The Sentrel page of a sheet whose site stays as it is.
    if (m_context.editStartupParms)
        m_context.editStartupParms(0x10 | 0x8);
}

namespace {

const CXTreeNode* SentrelRules(const CXTree* extended)
{
    if (!extended)
        return nullptr;
    for (auto it = extended->begin(); it != extended->end(); ++it) {
        const CXTreeNode* node = &*it;
        if (node->isNamed(L"sentrels_prefs"))
            return node;
        if (const CXTreeNode* found = CXTree::findChild(const_cast<CXTreeNode*>(node), L"sentrels_prefs"))
            return found;
    }
    return nullptr;
}

}  // namespace

bool CDocumentTools::HasSentrelRules() const
{
    const CXTreeNode* rules = SentrelRules(m_context.extendedSettings ? m_context.extendedSettings() : nullptr);
    for (const CXTreeNode* child = rules ? rules->firstChild() : nullptr; child; child = child->nextSibling())
        if (!child->name().empty())
            return true;
    return false;
}

void CDocumentTools::OnExportSentrels()
{
    const CXTreeNode* rules = SentrelRules(m_context.extendedSettings ? m_context.extendedSettings() : nullptr);
    if (!rules || !m_files)
        return;
    const std::string path = m_files->SaveFile("xml", "ExportedSentrels", "Exported Sentrels (*.xml)|.xml||");
    if (path.empty())
        return;
    CXTree copy;
    m_context.extendedSettings()->copySubtree(rules, copy);
    if (!copy.SaveXTreeToFile(AnsiToWide(path).c_str(), true, false))
        CKirvaRunTime::Error(L"Failed to export the Sentrels to %s", AnsiToWide(path));
}

void CDocumentTools::OnGenerateSummaryReport()
{
    if (m_context.generateSummaryReport)
        m_context.generateSummaryReport();
}

// ---- mail ----

bool ParseMailTemplate(const std::string& path, MailTemplate& out)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        CKirvaRunTime::Trace(1, L"CDlgSendMail::ParseTemplateFile() - invalid path. %s", AnsiToWide(path));
        return false;
    }
    std::string content;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            content.append(buffer, n);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) {
            CKirvaRunTime::Trace(1, L"CDlgSendMail::ParseTemplateFile() - failed to parse template file");
            return false;
        }
    } else {
        CKirvaRunTime::Trace(1, L"CDlgSendMail::ParseTemplateFile() - failed to parse template file");
        return false;
    }
    if (content.empty())
        return false;
    auto line = [&content](const char* keyword) {
        const std::size_t at = content.find(keyword);
        if (at == std::string::npos)
            return std::string();
        const std::size_t start = at + std::strlen(keyword);
        const std::size_t end = content.find('\n', start);
        return content.substr(start, end == std::string::npos ? std::string::npos : end - start);
    };
    out = MailTemplate{};
    out.path = path;
    out.name = line("TEMPLATE:");
    out.tips = line("TIPS:");
    out.subject = line("SUBJECT:");
    if (const std::size_t at = content.find("TEXT:"); at != std::string::npos) {
        const std::size_t start = at + 5;
        // Up to the end without the file's last character.
        out.text = start < content.size() ? content.substr(start, content.size() - start - 1) : std::string();
    }
    return true;
}

std::string ExpandTemplateText(const std::string& text, const std::vector<std::string>& urls,
                               const std::string& selectedUrl)
{
    std::string list;
    for (const std::string& url : urls)
        list += url + "\n";
    if (urls.empty())
        list = selectedUrl;
    if (list.empty())
        return text;
    const std::size_t first = text.find('%');
    const std::size_t second = first == std::string::npos ? std::string::npos : text.find('%', first + 1);
    if (second == std::string::npos)
        return text;
    return text.substr(0, first) + list + text.substr(second + 1);
}

bool CMapiMail::Logon()
{
    if (m_session)
        return false;
    m_session = true;
    return true;
}

std::vector<std::string> CMapiMail::Command() const
{
    std::vector<std::string> argv = {"xdg-email", "--subject", subject, "--body", noteText};
    for (const std::string& file : attachments) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            argv.push_back("--attach");
            argv.push_back(file);
        }
    }
    for (const std::string& address : recipientAddresses)
        if (!address.empty())
            argv.push_back(address.rfind("SMTP:", 0) == 0 ? address.substr(5) : address);
    return argv;
}

bool CMapiMail::Send(int /*flags*/)
{
    // The mail program always shows its compose window: nothing goes out
    // before the user sends it there.
    if (!m_session)
        return false;
    return m_starter.Run(Command()) == 0;
}

bool CMapiMail::Logoff()
{
    const bool had = m_session;
    m_session = false;
    return had;
}

bool CMailSender::SendEmail(const std::string& subject, const std::string& text)
{
    if (GetProfileInt("Settings", "UseMapi") != 0) {
        CMapiMail mail(m_starter);
        if (!mail.Logon()) {
            CKirvaRunTime::Trace(1, L"KVTLDoc::SendEmail() - failed to logon to MAPI client.");
            return false;
        }
        mail.noteText = text;
        mail.subject = subject;
        const bool sent = mail.Send(1);
        mail.Logoff();
        return sent;
    }
    const std::string reader = GetProfileString("Settings", "MailReader");
    if (reader.empty()) {
        if (m_box && m_box->Show(kNoMailProgram, kMbOkCancel | kMbIconQuestion) == kIdOk && m_preferences)
            m_preferences->Show(kPrefsFileLocationsPage, 0);
        return false;
    }
    if (!m_context.setClipboardText || !m_context.setClipboardText(text)) {
        CKirvaRunTime::Trace(1, L"KVTLDoc::SendEmail() - failed to open clipboard.");
        return false;
    }
    // The text waits on the clipboard; a reader that does not start says so itself.
    m_starter.Start({reader}, FolderOf(reader));
    return true;
}

bool CDlgSendMail::OnInitDialog()
{
    std::error_code ec;
    if (m_folder.empty() || !std::filesystem::is_directory(m_folder, ec)) {
        if (m_box && m_box->Show(kNoTemplates, kMbOkCancel | kMbIconQuestion) == kIdOk && m_preferences)
            m_preferences->Show(kPrefsViewOptions, 0);
        return false;
    }
    m_templates.clear();
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
        if (entry.path().extension() != ".txt")
            continue;
        MailTemplate record;
        if (ParseMailTemplate(entry.path().string(), record))
            m_templates.push_back(std::move(record));
    }
    OnSelChange(m_templates.empty() ? -1 : 0);
    return true;
}

void CDlgSendMail::OnSelChange(int index)
{
    selected = index;
    tips.clear();
    if (index >= 0 && index < static_cast<int>(m_templates.size()))
        if (const MailTemplate* found = GetEmailTemplate(m_templates[static_cast<std::size_t>(index)].name))
            tips = found->tips;
}

const MailTemplate* CDlgSendMail::GetEmailTemplate(const std::string& name) const
{
    for (const MailTemplate& record : m_templates)
        if (record.name == name)
            return &record;
    CKirvaRunTime::Trace(1, L"CDlgSendMail::GetEmailTemplate() - Template not found.");
    return nullptr;
}

bool CDlgSendMail::OnOK(const std::vector<std::string>& urls, const std::string& selectedUrl)
{
    if (selected < 0 || selected >= static_cast<int>(m_templates.size()))
        return false;
    const MailTemplate* record = GetEmailTemplate(m_templates[static_cast<std::size_t>(selected)].name);
    if (!record)
        return false;
    const std::string text = ExpandTemplateText(record->text, urls, selectedUrl);
    CKirvaRunTime::Trace(1, L"Email Created\nSubject: %s\nMessage: %s", AnsiToWide(record->subject), AnsiToWide(text));
    const bool sent = m_sender.SendEmail(record->subject, text);
    if (!sent)
        CKirvaRunTime::Warning(1, L"Failed to send email.");
    return sent;
}

}  // namespace kirva::desktop
