#include "ftp/FtpWininet.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <curl/curl.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_hookLock;
CFtpWininet::FailureHook g_uploadFailureHook;

CStdStr Wide(const std::string& text) { return kirva::AnsiToWide(text); }

// A line break or NUL in a name would end the command and start another.
bool SafeInCommand(const std::string& text) { return text.find_first_of("\r\n", 0) == std::string::npos && text.find('\0') == std::string::npos; }

// A host name or address and nothing more: no user, path or second address in it.
bool SafeInHost(const std::string& host)
{
    return std::none_of(host.begin(), host.end(), [](unsigned char c) {
        return c <= ' ' || c == 0x7F || std::strchr("/?#@\\[]%", c) != nullptr;
    });
}

// The server's reply to a request it refused, rather than a failure of our own side.
bool ServerRefused(CURLcode code)
{
    switch (code) {
    case CURLE_QUOTE_ERROR:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_UPLOAD_FAILED:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_ACCEPT_FAILED:
        return true;
    default:
        return false;
    }
}

void InitialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CFtpFileSource::CFtpFileSource(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "rb");
    struct stat info{};
    if (m_file && ::fstat(::fileno(m_file), &info) == 0)
        m_size = info.st_size;
}

CFtpFileSource::~CFtpFileSource()
{
    if (m_file)
        std::fclose(m_file);
}

std::size_t CFtpFileSource::read(char* buffer, std::size_t maximum)
{
    return m_file ? std::fread(buffer, 1, maximum, m_file) : 0;
}

CFtpTextSource::CFtpTextSource(std::wstring_view text) : m_bytes(kirva::WideToAnsi(text)) {}

std::size_t CFtpTextSource::read(char* buffer, std::size_t maximum)
{
    const std::size_t n = std::min(maximum, m_bytes.size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

CFtpWininet::CFtpWininet() = default;

CFtpWininet::~CFtpWininet() { close(); }

void CFtpWininet::SetUploadFailureHook(FailureHook hook)
{
    std::lock_guard lock(g_hookLock);
    g_uploadFailureHook = std::move(hook);
}

CURL* CFtpWininet::open()
{
    if (m_session)
        return m_session;
    InitialiseCurlOnce();
    m_session = curl_easy_init();
    if (!m_session) {
        std::string text;
        getErrorText(text);
        CKirvaRunTime::Error(L"CFtpWininet::open error opening internet: %s", Wide(text));
        return nullptr;
    }
    m_ownsSession = 1;
    return m_session;
}

void CFtpWininet::splitServerPort(std::string& server, std::string& port)
{
    const auto colon = server.rfind(':');
    if (colon == std::string::npos)
        return;
    port = server.substr(colon + 1);
    server.erase(colon);
}

CURL* CFtpWininet::connect(const char* server, const char* user, const char* password, const char* proxy)
{
    if (server) {
        m_server = server;
        m_port.clear();
        splitServerPort(m_server, m_port);
    }
    if (user)
        m_userName = user;
    if (password)
        m_password = password;
    if (proxy)
        m_proxy = proxy;
    if (m_server.empty())
        return nullptr;
    if (!m_session && !open())
        return nullptr;

    if (m_userName.empty()) {
        // Anonymous: the local login name and "@" are the password; the given one is not used.
        const passwd* account = ::getpwuid(::geteuid());
        m_login = "anonymous";
        m_loginPassword = std::string(account && account->pw_name ? account->pw_name : "") + "@";
    } else {
        m_login = m_userName;
        m_loginPassword = m_password;
    }
    if (!m_proxy.empty())
        m_login += "@" + m_server;
    m_connectPort = !m_proxy.empty() ? 1555 : std::atoi(m_port.c_str());
    m_host = !m_proxy.empty() ? m_proxy : m_server;

    if (!SafeInHost(m_host) || !SafeInCommand(m_login) || !SafeInCommand(m_loginPassword)) {
        m_lastCode = CURLE_URL_MALFORMAT;
        m_connection = false;
    } else {
        m_connection = perform("", {}, false);
    }
    if (!m_connection) {
        std::string text;
        getErrorText(text);
        CKirvaRunTime::Error(L"CFtpWininet::connect error opening connection to %s: %s", Wide(m_host), Wide(text));
        return nullptr;
    }
    return m_session;
}

std::string CFtpWininet::urlOf(const std::string& path) const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string url = "ftp://";
    url += m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;  // an IPv6 address
    if (m_connectPort > 0)
        url += ":" + std::to_string(m_connectPort);
    url += '/';
    // The path goes to the server as written: "/a" from the top, "a" from the login folder.
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c))
            url += static_cast<char>(c);
        else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

bool CFtpWininet::perform(const std::string& path, const std::vector<std::string>& commands, bool transfer)
{
    CURL* curl = m_session;
    if (!curl)
        return false;
    m_lastResponse.clear();
    m_failedResponse.clear();
    m_reply257.clear();
    m_transferOpened = false;
    m_sinkStopped = false;
    m_errorBuffer[0] = 0;

    curl_slist* quote = nullptr;
    for (const auto& c : commands)
        quote = curl_slist_append(quote, c.c_str());

    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, urlOf(path).c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_login.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_loginPassword.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy from the environment: ours is a login
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // The path goes out in one command as given, "./" and "../" included.
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_FTPPORT, nonPassive ? "-" : nullptr);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kChunk));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, 60000L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &CFtpWininet::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    if (quote)
        curl_easy_setopt(curl, CURLOPT_QUOTE, quote);
    if (!transfer) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (m_putHandle) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CFtpWininet::onRead);
        curl_easy_setopt(curl, CURLOPT_READDATA, this);
    } else {
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CFtpWininet::onWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    }
    const auto code = static_cast<CURLcode>(run(curl));
    curl_slist_free_all(quote);
    m_lastCode = code;
    return code == CURLE_OK || (code == CURLE_WRITE_ERROR && m_sinkStopped);
}

int CFtpWininet::run(CURL* curl)
{
    if (!m_multi && !(m_multi = curl_multi_init()))
        return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(m_multi, curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_OK;
    for (int running = 1; running;) {
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        if (!running)
            break;
        // After a passive reply libcurl can be left with nothing to wait on and
        // sit out its full second before it connects: look again soon instead.
        long timeout = -1;
        curl_multi_timeout(m_multi, &timeout);
        curl_multi_poll(m_multi, nullptr, 0, timeout >= 0 && timeout < 5 ? static_cast<int>(timeout) : 5, nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            code = message->data.result;
    curl_multi_remove_handle(m_multi, curl);
    return code;
}

std::size_t CFtpWininet::onHeader(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& me = *static_cast<CFtpWininet*>(self);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    const int reply = line.size() >= 3 ? std::atoi(line.substr(0, 3).c_str()) : 0;
    me.m_lastResponse = line;
    if (reply >= 400)
        me.m_failedResponse = line;
    if (reply == 257)
        me.m_reply257 = line;
    if (reply == 125 || reply == 150)
        me.m_transferOpened = true;
    return size * count;
}

bool CFtpWininet::flushChunk()
{
    if (m_chunk.empty())
        return true;
    const bool more = m_getHandle->write(m_chunk.data(), m_chunk.size());
    m_received += static_cast<unsigned long>(m_chunk.size());
    m_chunk.clear();
    return more;
}

std::size_t CFtpWininet::onWrite(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& me = *static_cast<CFtpWininet*>(self);
    std::size_t left = size * count;
    // The sink sees whole chunks of 16384 bytes, whatever sizes the network delivers.
    while (left > 0) {
        const std::size_t n = std::min(left, kChunk - me.m_chunk.size());
        me.m_chunk.append(data, n);
        data += n;
        left -= n;
        if (me.m_chunk.size() == kChunk && !me.flushChunk()) {
            me.m_sinkStopped = true;
            return 0;
        }
    }
    return size * count;
}

std::size_t CFtpWininet::onRead(char* data, std::size_t size, std::size_t count, void* self)
{
    auto& me = *static_cast<CFtpWininet*>(self);
    return me.m_putHandle->read(data, std::min(size * count, kChunk));
}

bool CFtpWininet::get(const char* remotePath, CFtpSink& sink, unsigned long& byteCount)
{
    if (!connected() && !connect(nullptr, nullptr, nullptr, nullptr))
        return false;
    if (m_getHandle) {
        CKirvaRunTime::Trace(1, L"CFtpWininet::get An FTP file retrieval is already in progress.");
        return false;
    }
    const std::string path = remotePath ? remotePath : "";
    CKirvaRunTime::Trace(1, L"CFtpWininet::get opening %s", Wide(path));
    m_getHandle = &sink;
    m_chunk.clear();
    m_received = 0;
    bool done = perform(path, {}, true);
    if (done && !m_sinkStopped)
        flushChunk();
    m_getHandle = nullptr;
    if (!done) {
        if (!m_transferOpened) {
            std::string text;
            getErrorText(text);
            CKirvaRunTime::Error(L"CFtpWininet::get Error opening %s: %s", Wide(path), Wide(text));
        }
        // A transfer that broke off is a failure: a part of a file is never passed on as the file.
        return false;
    }
    byteCount = m_received;
    return true;
}

bool CFtpWininet::put(const char* remotePath, CFtpSource& source)
{
    if (!connected() && !connect(nullptr, nullptr, nullptr, nullptr))
        return false;
    if (!remotePath)
        return false;
    if (m_putHandle) {
        CKirvaRunTime::Trace(1, L"CFtpWininet::put - An FTP file retrieval is already in progress.");
        return false;
    }
    CKirvaRunTime::Trace(1, L"CFtpWininet::put opening %s", Wide(remotePath));
    if (!source.isOpen())
        return false;
    m_putHandle = &source;
    const bool done = perform(remotePath, {}, true);
    m_putHandle = nullptr;
    if (!done) {
        std::string text;
        getErrorText(text);
        CKirvaRunTime::Fatal(L"CFtpWininet::put(): Write to ftp server failed. \n%s", Wide(text));
        CStdStr record;
        record.Format(L"CFtpWininet::put(): Write to ftp server failed. \n%s", Wide(text));
        FailureHook hook;
        {
            std::lock_guard lock(g_hookLock);
            hook = g_uploadFailureHook;
        }
        if (hook)
            hook(record);
    }
    return done;
}

bool CFtpWininet::command(const std::string& line)
{
    ++m_folderCommands;
    return perform("", {line}, false);
}

bool CFtpWininet::currentDirectory(std::string& folder)
{
    if (!m_savedDirectory.empty()) {
        folder = m_savedDirectory;
        return true;
    }
    if (!command("PWD"))
        return false;
    // 257 "<folder>" ...: a quote inside the name is doubled.
    const auto open = m_reply257.find('"');
    if (open == std::string::npos)
        return false;
    std::string name;
    for (std::size_t i = open + 1; i < m_reply257.size(); ++i) {
        if (m_reply257[i] == '"') {
            if (i + 1 < m_reply257.size() && m_reply257[i + 1] == '"') {
                name += '"';
                ++i;
                continue;
            }
            break;
        }
        name += m_reply257[i];
    }
    if (name.empty())
        return false;
    // Every change of folder is undone at once, so the folder stays the login one.
    m_savedDirectory = folder = name;
    return true;
}

bool CFtpWininet::remotePathExists(const std::string& folder)
{
    if (!m_session || !connected()) {
        CKirvaRunTime::Error(L"CFTPWininet::remotePathExists queried with invalid connection handle. Operation returns false.");
        return false;
    }
    std::string saved;
    if (!currentDirectory(saved)) {
        std::string text;
        getErrorText(text);
        CKirvaRunTime::Error(L"CFTPWininet::remotePathExists could not determine the current dir. %s", Wide(text));
        return false;
    }
    if (!SafeInCommand(folder) || !command("CWD " + folder))
        return false;
    if (!command("CWD " + saved)) {
        m_savedDirectory.clear();
        std::string text;
        getErrorText(text);
        CKirvaRunTime::Error(L"CFTPWininet::remotePathExists could restore back to the current directory. %s",
                             Wide(text));
    }
    return true;
}

bool CFtpWininet::ensureRemoteDirectory(const std::string& folder)
{
    if (!m_session)
        return false;
    const std::string known = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (m_knownFolders.count(known))
        return true;
    if (remotePathExists(folder)) {
        m_knownFolders.insert(known);
        return true;
    }
    return createRemotePath(folder, 0);
}

bool CFtpWininet::createRemotePath(std::string path, int position)
{
    if (!m_session || path.empty())
        return false;
    if (position < 0)
        return true;
    if (position == 0 && path.back() != '/')
        path += '/';
    for (std::size_t at = static_cast<std::size_t>(position); at < path.size();) {
        const auto slash = path.find('/', at);
        if (slash == std::string::npos)
            break;
        const std::string prefix = path.substr(0, slash + 1);
        at = slash + 1;
        if (m_knownFolders.count(prefix))
            continue;
        if (!remotePathExists(prefix)) {
            // MKD without the closing "/", which some servers refuse.
            const std::string name = prefix.size() > 1 ? prefix.substr(0, prefix.size() - 1) : prefix;
            if (!SafeInCommand(name) || !command("MKD " + name)) {
                std::string text;
                getErrorText(text);
                CKirvaRunTime::Error(L"Failure to create remote directory in FtpWininet. %s", Wide(text));
                return false;
            }
        }
        m_knownFolders.insert(prefix);
    }
    return true;
}

bool CFtpWininet::isLocalDir(const char* localPath)
{
    if (!localPath)
        return false;
    struct stat info{};
    if (::stat(localPath, &info) == 0)
        return S_ISDIR(info.st_mode);
    CKirvaRunTime::Error(L"CFtpWininet::isLocalDirfailed to find path %s", Wide(localPath));
    return false;
}

void CFtpWininet::getErrorText(std::string& text)
{
    const auto code = static_cast<CURLcode>(m_lastCode);
    if (code != CURLE_OK && ServerRefused(code) && !m_failedResponse.empty())
        text = m_failedResponse;
    else if (code != CURLE_OK && m_errorBuffer[0])
        text = m_errorBuffer;
    else if (code != CURLE_OK)
        text = curl_easy_strerror(code);
    else
        text.clear();
    if (text.size() > 255)
        text.resize(255);
    if (text.empty())
        text = "Unidentified error";
}

void CFtpWininet::close()
{
    if (m_session && m_ownsSession)
        curl_easy_cleanup(m_session);
    // The control connection lives in the multi handle's cache: this ends it.
    if (m_multi)
        curl_multi_cleanup(m_multi);
    m_multi = nullptr;
    m_session = nullptr;
    m_ownsSession = 0;
    m_connection = false;
    m_savedDirectory.clear();
    m_knownFolders.clear();
}
