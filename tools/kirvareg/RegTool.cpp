#include "tools/kirvareg/RegTool.h"

#include "platform/core/SystemMessage.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <cstdio>
#include <istream>
#include <map>
#include <optional>
#include <ostream>

namespace kirva::regtool {
namespace {

using namespace kirva::reg;

constexpr const char* kUsage =
    "Usage: kirvareg <operation> <key> [options]\n"
    "Reads and changes the registry the Kirva programs use. Operations:\n"
    "  query   shows a key's values and subkeys, or one value\n"
    "  add     makes a key, and with /v or /ve sets a value in it\n"
    "  delete  deletes a key with everything below it, or values in it\n"
    "Keys are written ROOT\\path, ROOT being HKLM, HKCU or HKCR (or\n"
    "HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT).\n"
    "\"kirvareg <operation> /?\" shows the operation's options.\n"
    "Exit code: 0 done, 1 the key or value is missing or the registry refused, 2 wrong command line.\n";

constexpr const char* kQueryUsage =
    "Usage: kirvareg query <key> [/v name | /ve] [/s]\n"
    "  /v name  shows only the value with that name\n"
    "  /ve      shows only the key's default (unnamed) value\n"
    "  /s       goes through every subkey below the key as well\n"
    "Example: kirvareg query \"HKLM\\Software\\KIRVA Software Inc.\\RivOdarozu2\\Runtime\"\n";

constexpr const char* kAddUsage =
    "Usage: kirvareg add <key> [/v name | /ve] [/t type] [/s separator] [/d data] [/f]\n"
    "  /v name  the value to set (without /v or /ve only the key is made)\n"
    "  /ve      sets the key's default (unnamed) value\n"
    "  /t type  REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
    "           REG_QWORD, REG_BINARY or REG_NONE\n"
    "  /s sep   the character between the strings of REG_MULTI_SZ data (default \\0)\n"
    "  /d data  the data: a text, a number (decimal or 0x hexadecimal) for\n"
    "           REG_DWORD and REG_QWORD, hexadecimal digits for REG_BINARY\n"
    "  /f       replaces a value that exists without asking\n"
    "Example: kirvareg add \"HKLM\\Software\\KIRVA Software Inc.\\RivOdarozu2\\Runtime\" /v RunTimeOutput /t REG_SZ "
    "/d logfile /f\n";

constexpr const char* kDeleteUsage =
    "Usage: kirvareg delete <key> [/v name | /ve | /va] [/f]\n"
    "  /v name  deletes the value with that name\n"
    "  /ve      deletes the key's default (unnamed) value\n"
    "  /va      deletes every value of the key\n"
    "  (none)   deletes the key with all its subkeys and values\n"
    "  /f       deletes without asking\n";

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

enum class Operation { Query, Add, Delete };

struct OperationInfo
{
    const char* name;
    Operation operation;
    const char* usage;
    // Options it takes; those ending in '=' take an argument.
    std::vector<std::string> options;
};

const std::vector<OperationInfo>& Operations()
{
    static const std::vector<OperationInfo> operations{
        {"query", Operation::Query, kQueryUsage, {"v=", "ve", "s"}},
        {"add", Operation::Add, kAddUsage, {"v=", "ve", "t=", "s=", "d=", "f"}},
        {"delete", Operation::Delete, kDeleteUsage, {"v=", "ve", "va", "f"}},
    };
    return operations;
}

bool IsHelp(const std::string& arg) { return arg == "/?" || arg == "-?" || arg == "--help" || arg == "-h"; }

std::string Lower(const std::string& text) { return WideToUtf8(AsciiLower(AnsiToWide(text))); }

// A command line that cannot be run: the one-line reason.
struct UsageError
{
    std::string text;
};

struct CommandLine
{
    const OperationInfo* info = nullptr;
    std::string key;
    std::map<std::string, std::string> options;  // lower-case name without the "/" -> argument

    bool has(const char* name) const { return options.count(name) != 0; }
    const std::string& get(const char* name) const { return options.at(name); }
};

CommandLine Parse(const OperationInfo& info, const std::vector<std::string>& args)
{
    CommandLine line;
    line.info = &info;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) {
            if (!line.key.empty())
                throw UsageError{"unexpected argument \"" + arg + "\""};
            line.key = arg;
            continue;
        }
        const std::string name = Lower(arg.substr(1));
        bool known = false;
        for (const auto& option : info.options) {
            const bool takesArgument = option.back() == '=';
            if ((takesArgument ? option.substr(0, option.size() - 1) : option) != name)
                continue;
            known = true;
            if (line.options.count(name))
                throw UsageError{"option " + arg + " is given twice"};
            if (takesArgument) {
                if (i + 1 >= args.size())
                    throw UsageError{"option " + arg + " needs a value"};
                line.options[name] = args[++i];
            } else {
                line.options[name] = {};
            }
        }
        if (!known)
            throw UsageError{"unknown option \"" + arg + "\""};
    }
    if (line.key.empty())
        throw UsageError{"no key given"};
    if (int(line.has("v")) + int(line.has("ve")) + int(line.has("va")) > 1)
        throw UsageError{"/v, /ve and /va exclude each other"};
    return line;
}

struct Key
{
    HKEY root;
    std::wstring rootName;  // the long name, as output shows it
    std::wstring path;      // below the root, without leading or trailing "\"

    std::wstring fullName() const { return path.empty() ? rootName : rootName + L"\\" + path; }
};

Key ParseKey(const std::string& text)
{
    const std::wstring wide = AnsiToWide(text);
    const auto slash = wide.find(L'\\');
    const std::wstring root = AsciiLower(wide.substr(0, slash));
    std::wstring path = slash == std::wstring::npos ? std::wstring() : wide.substr(slash + 1);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    if (root == L"hklm" || root == L"hkey_local_machine")
        return {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", path};
    if (root == L"hkcu" || root == L"hkey_current_user")
        return {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", path};
    if (root == L"hkcr" || root == L"hkey_classes_root")
        return {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", path};
    throw UsageError{"invalid key name \"" + text + "\" (it begins with HKLM, HKCU or HKCR)"};
}

const std::vector<std::pair<DWORD, const char*>>& TypeNames()
{
    static const std::vector<std::pair<DWORD, const char*>> names{
        {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
        {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
        {REG_QWORD, "REG_QWORD"},
    };
    return names;
}

std::string TypeName(DWORD type)
{
    for (const auto& [value, name] : TypeNames())
        if (value == type)
            return name;
    return "REG_UNKNOWN(" + std::to_string(type) + ")";
}

std::string Hex(const std::vector<BYTE>& data)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (BYTE b : data) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::uint64_t LittleEndian(const std::vector<BYTE>& data, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | data[i];
    return value;
}

std::string DataText(DWORD type, const std::vector<BYTE>& data)
{
    char number[24];
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return WideToUtf8(DataToString(data));
    case REG_MULTI_SZ: {
        std::string text;
        for (const auto& part : DataToMultiString(data))
            text += (text.empty() ? "" : "\\0") + WideToUtf8(part);
        return text;
    }
    case REG_DWORD:
        if (data.size() != 4)
            break;
        std::snprintf(number, sizeof number, "0x%x", static_cast<unsigned>(LittleEndian(data, 4)));
        return number;
    case REG_QWORD:
        if (data.size() != 8)
            break;
        std::snprintf(number, sizeof number, "0x%llx", static_cast<unsigned long long>(LittleEndian(data, 8)));
        return number;
    default: break;
    }
    return Hex(data);
}

// A number in decimal or 0x hexadecimal, at most `max`.
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t max)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9' ? c - '0' : -1;
        if (hex && digit < 0 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (hex && digit < 0 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        const unsigned base = hex ? 16 : 10;
        if (value > (max - static_cast<unsigned>(digit)) / base)
            return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
    }
    return value;
}

std::vector<BYTE> NumberData(std::uint64_t value, std::size_t size)
{
    std::vector<BYTE> data(size);
    for (auto& b : data) {
        b = static_cast<BYTE>(value & 0xFF);
        value >>= 8;
    }
    return data;
}

std::vector<BYTE> ValueData(DWORD type, const CommandLine& line)
{
    const std::string text = line.has("d") ? line.get("d") : std::string();
    const std::string typeName = TypeName(type);
    if (line.has("s") && type != REG_MULTI_SZ)
        throw UsageError{"/s is only for REG_MULTI_SZ data"};
    switch (type) {
    case REG_DWORD:
    case REG_QWORD: {
        const std::size_t size = type == REG_DWORD ? 4 : 8;
        const auto value = ParseNumber(text.empty() ? "0" : text, size == 4 ? 0xFFFFFFFFull : ~0ull);
        if (!value)
            throw UsageError{"invalid " + typeName + " data \"" + text + "\" (a number, decimal or 0x hexadecimal)"};
        return NumberData(*value, size);
    }
    case REG_BINARY: {
        std::vector<BYTE> data;
        if (text.size() % 2)
            throw UsageError{"invalid REG_BINARY data \"" + text + "\" (pairs of hexadecimal digits)"};
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const auto byte = ParseNumber("0x" + text.substr(i, 2), 0xFF);
            if (!byte)
                throw UsageError{"invalid REG_BINARY data \"" + text + "\" (pairs of hexadecimal digits)"};
            data.push_back(static_cast<BYTE>(*byte));
        }
        return data;
    }
    case REG_MULTI_SZ: {
        const std::string separator = line.has("s") ? line.get("s") : "\\0";
        if (line.has("s") && separator.size() != 1)
            throw UsageError{"the /s separator is one character"};
        std::vector<std::wstring> parts;
        std::size_t start = 0;
        while (!text.empty()) {
            const auto at = text.find(separator, start);
            parts.push_back(AnsiToWide(text.substr(start, at == std::string::npos ? std::string::npos : at - start)));
            if (at == std::string::npos)
                break;
            start = at + separator.size();
        }
        return MultiStringData(parts);
    }
    default: return StringData(AnsiToWide(text));
    }
}

// Keeps a key handle open for its scope.
class OpenKey
{
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    HKEY& handle() { return m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

class Tool
{
public:
    Tool(std::istream& in, std::ostream& out, std::ostream& err) : m_in(in), m_out(out), m_err(err) {}

    // The registry's refusal, as the Windows tool words it.
    int failed(DWORD error)
    {
        std::wstring text;
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            m_err << kNotFound << '\n';
        else if (SystemMessageText(error, text))
            m_err << "ERROR: " << WideToUtf8(text) << '\n';
        else
            m_err << "ERROR: registry error " << error << '\n';
        return kExitFailed;
    }

    int done()
    {
        m_out << kDone << '\n';
        return kExitDone;
    }

    // True when the user agrees (or /f answered for them).
    bool confirmed(const CommandLine& line, const std::string& question)
    {
        if (line.has("f"))
            return true;
        m_out << question << " (Yes/No)? " << std::flush;
        std::string answer;
        std::getline(m_in, answer);
        const std::string lower = Lower(answer);
        if (lower == "y" || lower == "yes")
            return true;
        m_out << "The operation was canceled by the user.\n";
        return false;
    }

    int query(const Key& key, const CommandLine& line)
    {
        OpenKey open;
        if (const DWORD error = RegOpenKeyEx(key.root, key.path, KEY_READ, open.handle()))
            return failed(error);
        if (line.has("v") || line.has("ve")) {
            const std::wstring name = line.has("v") ? AnsiToWide(line.get("v")) : std::wstring();
            int matches = 0;
            if (const DWORD error = queryValue(open.get(), key.fullName(), name, line.has("s"), matches))
                return failed(error);
            if (matches == 0)
                return failed(ERROR_FILE_NOT_FOUND);
            if (line.has("s"))
                m_out << "End of search: " << matches << " match(es) found.\n";
            return kExitDone;
        }
        if (const DWORD error = queryKey(open.get(), key.fullName(), line.has("s")))
            return failed(error);
        return kExitDone;
    }

    int add(const Key& key, const CommandLine& line)
    {
        DWORD type = REG_SZ;
        if (line.has("t")) {
            const std::string wanted = line.get("t");
            bool known = false;
            for (const auto& [value, name] : TypeNames())
                if (EqualsNoCase(AnsiToWide(wanted), AnsiToWide(name))) {
                    type = value;
                    known = true;
                }
            if (!known)
                throw UsageError{"unknown type \"" + wanted + "\""};
        }
        const bool setsValue = line.has("v") || line.has("ve");
        if (!setsValue && (line.has("t") || line.has("d") || line.has("s")))
            throw UsageError{"/t, /d and /s need /v or /ve"};
        const std::vector<BYTE> data = ValueData(type, line);
        OpenKey open;
        if (const DWORD error = RegCreateKeyEx(key.root, key.path, KEY_ALL_ACCESS, open.handle()))
            return failed(error);
        if (!setsValue)
            return done();
        const std::wstring name = line.has("v") ? AnsiToWide(line.get("v")) : std::wstring();
        DWORD oldType = 0;
        std::vector<BYTE> oldData;
        const DWORD found = RegQueryValueEx(open.get(), name, oldType, oldData);
        if (found != ERROR_SUCCESS && found != ERROR_FILE_NOT_FOUND)
            return failed(found);
        if (found == ERROR_SUCCESS && !confirmed(line, "Value " + ValueName(name) + " exists, overwrite"))
            return kExitDone;
        if (const DWORD error = RegSetValueEx(open.get(), name, type, data.data(), data.size()))
            return failed(error);
        return done();
    }

    int remove(const Key& key, const CommandLine& line)
    {
        if (!line.has("v") && !line.has("ve") && !line.has("va")) {
            if (key.path.empty())
                return failed(ERROR_ACCESS_DENIED);  // the roots stay
            OpenKey exists;
            if (const DWORD error = RegOpenKeyEx(key.root, key.path, KEY_READ, exists.handle()))
                return failed(error);
            if (!confirmed(line, "Permanently delete the registry key " + WideToUtf8(key.fullName())))
                return kExitDone;
            if (const DWORD error = RegDeleteTree(key.root, key.path))
                return failed(error);
            return done();
        }
        OpenKey open;
        if (const DWORD error = RegOpenKeyEx(key.root, key.path, KEY_ALL_ACCESS, open.handle()))
            return failed(error);
        std::vector<std::wstring> names;
        if (line.has("va")) {
            if (const DWORD error = RegEnumValues(open.get(), names))
                return failed(error);
            if (!confirmed(line, "Delete all values under the registry key " + WideToUtf8(key.fullName())))
                return kExitDone;
        } else {
            names.push_back(line.has("v") ? AnsiToWide(line.get("v")) : std::wstring());
            DWORD type = 0;
            std::vector<BYTE> data;
            if (const DWORD error = RegQueryValueEx(open.get(), names[0], type, data))
                return failed(error);
            if (!confirmed(line, "Delete the registry value " + ValueName(names[0])))
                return kExitDone;
        }
        for (const auto& name : names)
            if (const DWORD error = RegDeleteValue(open.get(), name))
                return failed(error);
        return done();
    }

private:
    static std::string ValueName(const std::wstring& name) { return name.empty() ? "(Default)" : WideToUtf8(name); }

    // The name as the value was written (names compare without case).
    static std::wstring StoredName(HKEY key, const std::wstring& name)
    {
        std::vector<std::wstring> names;
        RegEnumValues(key, names);
        for (const auto& stored : names)
            if (EqualsNoCase(stored, name))
                return stored;
        return name;
    }

    void printValue(const std::wstring& name, DWORD type, const std::vector<BYTE>& data)
    {
        m_out << "    " << ValueName(name) << "    " << TypeName(type) << "    " << DataText(type, data) << '\n';
    }

    // Every value of the key under its name, then its subkeys (with `deep`,
    // each as a block of its own).
    DWORD queryKey(HKEY key, const std::wstring& fullName, bool deep)
    {
        std::vector<std::wstring> names;
        if (const DWORD error = RegEnumValues(key, names))
            return error;
        m_out << '\n' << WideToUtf8(fullName) << '\n';
        for (const auto& name : names) {
            DWORD type = 0;
            std::vector<BYTE> data;
            if (const DWORD error = RegQueryValueEx(key, name, type, data))
                return error;
            printValue(name, type, data);
        }
        std::vector<std::wstring> subKeys;
        if (const DWORD error = RegEnumKeys(key, subKeys))
            return error;
        if (!deep) {
            if (!subKeys.empty())
                m_out << '\n';
            for (const auto& sub : subKeys)
                m_out << WideToUtf8(fullName + L"\\" + sub) << '\n';
            return ERROR_SUCCESS;
        }
        for (const auto& sub : subKeys) {
            OpenKey open;
            DWORD error = RegOpenKeyEx(key, sub, KEY_READ, open.handle());
            if (!error)
                error = queryKey(open.get(), fullName + L"\\" + sub, deep);
            if (error)
                return error;
        }
        return ERROR_SUCCESS;
    }

    // The value in the key (with `deep`, in every key below it too).
    DWORD queryValue(HKEY key, const std::wstring& fullName, const std::wstring& name, bool deep, int& matches)
    {
        DWORD type = 0;
        std::vector<BYTE> data;
        const DWORD found = RegQueryValueEx(key, name, type, data);
        if (found == ERROR_SUCCESS) {
            m_out << '\n' << WideToUtf8(fullName) << '\n';
            printValue(StoredName(key, name), type, data);
            ++matches;
        } else if (found != ERROR_FILE_NOT_FOUND) {
            return found;
        }
        if (!deep)
            return ERROR_SUCCESS;
        std::vector<std::wstring> subKeys;
        if (const DWORD error = RegEnumKeys(key, subKeys))
            return error;
        for (const auto& sub : subKeys) {
            OpenKey open;
            DWORD error = RegOpenKeyEx(key, sub, KEY_READ, open.handle());
            if (!error)
                error = queryValue(open.get(), fullName + L"\\" + sub, name, deep, matches);
            if (error)
                return error;
        }
        return ERROR_SUCCESS;
    }

    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
};

}  // namespace

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    if (!args.empty() && IsHelp(args[0])) {
        out << kUsage;
        return kExitDone;
    }
    const OperationInfo* info = nullptr;
    try {
        if (args.empty())
            throw UsageError{"no operation given"};
        for (const auto& candidate : Operations())
            if (Lower(args[0]) == candidate.name)
                info = &candidate;
        if (!info)
            throw UsageError{(args[0][0] == '/' || args[0][0] == '-' ? "unknown option \"" : "unknown operation \"") +
                             args[0] + "\""};
        for (std::size_t i = 1; i < args.size(); ++i)
            if (IsHelp(args[i])) {
                out << info->usage;
                return kExitDone;
            }
        const CommandLine line = Parse(*info, args);
        const Key key = ParseKey(line.key);
        Tool tool(in, out, err);
        switch (info->operation) {
        case Operation::Query: return tool.query(key, line);
        case Operation::Add: return tool.add(key, line);
        case Operation::Delete: return tool.remove(key, line);
        }
    } catch (const UsageError& e) {
        err << "ERROR: Invalid syntax: " << e.text << ". Type \"kirvareg " << (info ? info->name : "") << (info ? " " : "")
            << "/?\" for usage.\n";
    }
    return kExitUsage;
}

}  // namespace kirva::regtool
