// CFtpWininet: the FTP client of the KSFtpInfo library. One object talks to
// one server (directly or through an FTP proxy) for one request: it logs in,
// downloads a file into a sink, uploads one from a source, tests remote
// folders and makes missing ones. One transfer handle is kept for the
// object's life, so every command of a request goes over one control
// connection. Transfers are binary and move 16384 bytes at a time. Names and
// texts are narrow (UTF-8) text.
#pragma once

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

typedef void CURL;
typedef void CURLM;

// Where a download's bytes go: false stops the transfer.
class CFtpSink
{
public:
    virtual ~CFtpSink() = default;
    virtual bool write(const char* bytes, std::size_t count) = 0;
};

class CFtpMemorySink : public CFtpSink
{
public:
    bool write(const char* bytes, std::size_t count) override
    {
        m_buffer.insert(m_buffer.end(), bytes, bytes + count);
        return true;
    }
    const std::vector<char>& buffer() const { return m_buffer; }

private:
    std::vector<char> m_buffer;
};

// Where an upload's bytes come from: read gives 0 at the end.
class CFtpSource
{
public:
    virtual ~CFtpSource() = default;
    virtual std::size_t read(char* buffer, std::size_t maximum) = 0;
    virtual bool isOpen() const = 0;
};

// A local file, opened for binary reading when made.
class CFtpFileSource : public CFtpSource
{
public:
    explicit CFtpFileSource(const std::string& path);
    ~CFtpFileSource() override;
    CFtpFileSource(const CFtpFileSource&) = delete;
    CFtpFileSource& operator=(const CFtpFileSource&) = delete;
    std::size_t read(char* buffer, std::size_t maximum) override;
    bool isOpen() const override { return m_file != nullptr; }
    long long size() const { return m_size; }

private:
    std::FILE* m_file = nullptr;
    long long m_size = 0;
};

// The bytes of a text in the narrow code page (UTF-8), without terminator.
class CFtpTextSource : public CFtpSource
{
public:
    explicit CFtpTextSource(std::wstring_view text);
    std::size_t read(char* buffer, std::size_t maximum) override;
    bool isOpen() const override { return true; }

private:
    std::string m_bytes;
    std::size_t m_position = 0;
};

class CFtpWininet
{
public:
    static constexpr std::size_t kChunk = 16384;

    CFtpWininet();
    ~CFtpWininet();
    CFtpWininet(const CFtpWininet&) = delete;
    CFtpWininet& operator=(const CFtpWininet&) = delete;

    // 0: passive transfers (EPSV, then PASV); non-zero: active (EPRT, then PORT).
    int nonPassive = 0;

    // The transfer handle, made on first need; null (and an error record) when it cannot be.
    CURL* open();
    // Logs in; null arguments keep the stored values. "host:port" gives the
    // port. Null when the server text is empty (no record) or the login fails.
    CURL* connect(const char* server, const char* user, const char* password, const char* proxy);
    // The remote file into the sink in chunks of 16384 bytes; false when it
    // cannot be opened or the transfer breaks (a sink that stops it is no failure).
    bool get(const char* remotePath, CFtpSink& sink, unsigned long& byteCount);
    bool put(const char* remotePath, CFtpSource& source);
    // True when the server accepts a change into the folder (the current one is kept).
    bool remotePathExists(const std::string& folder);
    // True when the folder exists or every missing level could be made.
    bool ensureRemoteDirectory(const std::string& folder);
    bool createRemotePath(std::string path, int position);
    bool isLocalDir(const char* localPath);
    void getErrorText(std::string& text);
    void close();

    // Told of every failed upload (the text of its FATAL record). Off until a
    // program with a window sets it, so a deployment shows no box per file.
    using FailureHook = std::function<void(const std::wstring& text)>;
    static void SetUploadFailureHook(FailureHook hook);

    // Test seam: the folder commands this object sent (PWD, CWD, MKD) since it was made.
    int folderCommands() const { return m_folderCommands; }

private:
    bool connected() const { return m_connection; }
    static void splitServerPort(std::string& server, std::string& port);
    std::string urlOf(const std::string& path) const;
    // One request on the control connection: a transfer of `path`, or (with
    // commands and no transfer) only those commands. False on failure.
    bool perform(const std::string& path, const std::vector<std::string>& commands, bool transfer);
    // Runs the handle's request to its end; a CURLcode.
    int run(CURL* curl);
    bool command(const std::string& line);
    bool currentDirectory(std::string& folder);

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onRead(char* data, std::size_t size, std::size_t count, void* self);
    bool flushChunk();

    CURL* m_session = nullptr;
    CURLM* m_multi = nullptr;  // holds the connection between requests
    bool m_connection = false;
    CFtpSink* m_getHandle = nullptr;
    CFtpSource* m_putHandle = nullptr;
    int m_ownsSession = 0;
    std::string m_server, m_userName, m_password, m_proxy, m_port;
    // Where the login, host and port of the stored values lead.
    std::string m_host, m_login, m_loginPassword;
    int m_connectPort = 0;

    // Per request.
    int m_lastCode = 0;           // CURLcode
    std::string m_lastResponse;   // the server's last reply line
    std::string m_failedResponse; // its last reply of 400 or more
    std::string m_reply257;       // the last "257" reply (PWD)
    bool m_transferOpened = false;
    bool m_sinkStopped = false;
    std::string m_chunk;
    unsigned long m_received = 0;
    char m_errorBuffer[256] = {};

    std::string m_savedDirectory;            // the login folder, read once
    std::set<std::string> m_knownFolders;    // folders seen to exist by this object
    int m_folderCommands = 0;
};
