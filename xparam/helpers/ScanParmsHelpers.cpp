#include "xparam/helpers/ScanParmsHelpers.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/util/RegexSyntax.h"
#include "platform/core/TextConv.h"

#include <boost/regex.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace scanparms {

namespace {

constexpr wchar_t kSampleText[] = L"Welcome to the Regular Expression Test Center!";

// A default value of HKEY_CLASSES_ROOT of up to 255 characters.
bool ClassesRootDefault(const CStdStr& path, CStdStr& value)
{
    CRegistry key(path.c_str(), kirva::reg::KEY_READ, kirva::reg::HKEY_CLASSES_ROOT);
    if (!key.Open() || !key.queryString(L"", value))
        return false;
    if (value.size() > 255)
        value.resize(255);
    return true;
}

// What "%SystemRoot%" stands for: the environment's SystemRoot when a
// Windows-like layer sets one, else /usr (the programs' folder here).
CStdStr WindowsFolder()
{
    const char* root = std::getenv("SystemRoot");
    return CStdStr(kirva::AnsiToWide(root && *root ? root : "/usr"));
}

// Words of a command line: blanks separate, double quotes group (and go).
std::vector<std::wstring> SplitWords(const std::wstring& text)
{
    std::vector<std::wstring> words;
    std::wstring word;
    bool inWord = false, quoted = false;
    for (wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == L' ' || c == L'\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// The registry's command of a file type, "%SystemRoot%" filled in.
bool RegistryCommandText(const CStdStr& className, bool preferEdit, CStdStr& command)
{
    CStdStr fileClass;
    if (!ClassesRootDefault(className, fileClass))
        return false;
    if (!(preferEdit && ClassesRootDefault(fileClass + L"\\shell\\edit\\command", command)) &&
        !ClassesRootDefault(fileClass + L"\\shell\\open\\command", command))
        return false;
    if (command.empty())
        return false;
    command.ReplaceAll(L"%SystemRoot%", WindowsFolder().c_str());
    return true;
}

// The registry's command as an argument vector: its words as they stand (a
// path here is not the same path in lower case), the file in place of each
// "%1" inside its word, or appended as a word of its own.
bool RegistryCommand(const CStdStr& className, const CStdStr& file, bool preferEdit, std::vector<std::wstring>& argv)
{
    CStdStr command;
    if (!RegistryCommandText(className, preferEdit, command))
        return false;
    argv.clear();
    bool placed = false;
    for (std::wstring word : SplitWords(command)) {
        if (const auto at = word.find(L"%1"); at != std::wstring::npos && !argv.empty()) {
            word.replace(at, 2, file);
            placed = true;
        }
        argv.push_back(word);
    }
    if (argv.empty())
        return false;
    if (!placed && !file.empty())
        argv.push_back(file);
    return true;
}

// Standard output of a program run without a shell; empty when it fails.
std::string RunForOutput(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    if (rc == 0) {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0 && out.size() < 65536)
                out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (rc != 0)
        return {};
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

// The Exec line of a desktop entry found in the data folders' applications.
std::string DesktopEntryExec(const std::string& entry)
{
    if (entry.empty() || entry.find('/') != std::string::npos || entry.starts_with("."))
        return {};
    std::vector<std::string> folders;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
        folders.push_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user)
        folders.push_back(std::string(user) + "/.local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (std::size_t from = 0; from <= list.size();) {
        const std::size_t colon = std::min(list.find(':', from), list.size());
        if (colon > from)
            folders.push_back(list.substr(from, colon - from));
        from = colon + 1;
    }
    for (const std::string& folder : folders) {
        std::ifstream in(folder + "/applications/" + entry);
        if (!in)
            continue;
        bool inMain = false;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.starts_with("["))
                inMain = line == "[Desktop Entry]";
            else if (inMain && line.starts_with("Exec="))
                return line.substr(5);
        }
    }
    return {};
}

// The desktop's default application of the file's type, its Exec line's field
// codes filled: %f %F %u %U become the file (one argument), the rest go.
bool DesktopCommand(const CStdStr& file, std::vector<std::wstring>& argv)
{
    const std::string path = kirva::WideToUtf8(file);
    if (path.empty())
        return false;
    const std::string type = RunForOutput({"xdg-mime", "query", "filetype", path});
    if (type.empty() || type.find_first_of(" \n") != std::string::npos)
        return false;
    const std::string exec = DesktopEntryExec(RunForOutput({"xdg-mime", "query", "default", type}));
    if (exec.empty())
        return false;
    argv.clear();
    bool placed = false;
    for (std::wstring word : SplitWords(kirva::AnsiToWide(exec))) {
        std::wstring filled;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != L'%' || i + 1 == word.size()) {
                filled.push_back(word[i]);
                continue;
            }
            const wchar_t code = word[++i];
            if (code == L'%')
                filled.push_back(L'%');
            else if (code == L'f' || code == L'F' || code == L'u' || code == L'U') {
                filled += file;
                placed = true;
            }
        }
        if (!filled.empty())
            argv.push_back(filled);
    }
    if (argv.empty())
        return false;
    if (!placed)
        argv.push_back(file);
    return true;
}

}  // namespace

bool IsUsableRegex(const CStdStr& pattern)
{
    try {
        const boost::wregex expression(pattern, kirva::regex::SyntaxOptions(0x4107));
        const std::wstring text(kSampleText);
        boost::wsmatch match;
        if (boost::regex_search(text, match, expression) && match[0].second == text.begin())
            return false;
        return true;
    } catch (...) {
        return false;
    }
}

int CountSubExpressions(const CStdStr& pattern)
{
    if (pattern.empty())
        return 0;
    int opening = 0, closing = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const bool escaped = i > 0 && pattern[i - 1] == L'\\';
        if (pattern[i] == L'(' && !escaped)
            ++opening;
        else if (pattern[i] == L')' && !escaped)
            ++closing;
    }
    if (opening == closing)
        return opening;
    CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Unbalanced sub-expression in regular expression:\n%s", pattern);
    return -1;
}

bool FindShellCommand(const CStdStr& className, CStdStr& program, CStdStr& arguments, bool preferEdit)
{
    CStdStr command;
    if (!RegistryCommandText(className, preferEdit, command))
        return false;
    command.MakeLower();
    CStdStr commandArguments;
    if (command.front() == L'"') {
        const std::size_t close = command.find(L'"', 1);
        if (close == std::wstring::npos) {
            program = command.substr(1);
            return true;
        }
        program = command.substr(1, close - 1);
        commandArguments = command.substr(close + 1);
    } else {
        const std::size_t exe = command.find(L".exe");
        if (exe == std::wstring::npos) {
            program = command;
            return true;
        }
        program = command.substr(0, exe + 4);
        commandArguments = command.substr(exe + 4);
    }
    commandArguments.TrimLeft();
    if (arguments.empty())
        return true;
    if (commandArguments.Find(L"%1") >= 0) {
        commandArguments.ReplaceAll(L"%1", arguments.c_str());
        commandArguments.ReplaceAll(L"\"\"", L"\"");
        arguments = commandArguments;
    } else {
        arguments = commandArguments + L" " + arguments;
    }
    return true;
}

bool FindShellCommand(const CStdStr& className, const CStdStr& file, bool preferEdit,
                      std::vector<std::wstring>& argv)
{
    return RegistryCommand(className, file, preferEdit, argv) || DesktopCommand(file, argv);
}

int ConfirmFolderCreation(const CStdStr& pathIn, bool endsWithFile, const AskUser& ask)
{
    CStdStr path = pathIn;
    if (endsWithFile) {
        const std::size_t cut = path.find_last_of(L"/\\");
        path = cut == std::wstring::npos ? CStdStr() : CStdStr(path.substr(0, cut));
    }
    struct stat st {};
    if (::stat(kirva::WideToUtf8(path).c_str(), &st) == 0)
        return 0;
    const int error = errno;
    CStdStr text;
    if (error == ENOENT) {
        text.Format(L"The Folder:\n\n%s\n\ndoes not exist.  Do you want the folder to be created?", path);
        return ask && ask(text, kMbYesNo | kMbIconInformation) == kIdYes ? 1 : -1;
    }
    text.Format(L"The following error occured:%s\n", CKirvaRunTime::ErrorText(static_cast<DWORD>(error)));
    if (ask)
        ask(text, kMbIconExclamation);
    return -1;
}

bool GetSystemErrorText(DWORD code, wchar_t* buffer, DWORD& capacity)
{
    char narrow[512];
    const char* message = ::strerror_r(static_cast<int>(code), narrow, sizeof narrow);
    const bool known = message && *message && std::strncmp(message, "Unknown error", 13) != 0;
    auto copy = [&](const std::wstring& text) {
        if (!buffer || capacity == 0)
            return;
        const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
        std::wmemcpy(buffer, text.data(), n);
        buffer[n] = L'\0';
    };
    if (!known) {
        CStdStr fallback;
        fallback.Format(L"FormatMessage() failed on error: %d\n", static_cast<int>(code));
        copy(fallback);
        capacity = 0;
        return false;
    }
    const std::wstring text = kirva::AnsiToWide(message);
    if (text.size() + 2 > capacity) {
        capacity = static_cast<DWORD>(text.size() + 2);
        return false;
    }
    copy(text);
    return true;
}

bool GetSystemErrorString(DWORD code, CStdStr& text)
{
    wchar_t buffer[1024];
    DWORD capacity = 1024;
    if (!GetSystemErrorText(code, buffer, capacity))
        return false;
    text = buffer;
    return true;
}

}  // namespace scanparms
