#include "ftp/FTPFileOps.h"

#include "common/crypt/CCrypto.h"
#include "common/runtime/KirvaRunTime.h"
#include "ftp/FtpWininet.h"
#include "platform/core/TextConv.h"

#include <cstring>
#include <vector>

namespace ftp {
void ReplaceBackslashesStd(std::string& text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
}
}  // namespace ftp

namespace {

// Site-relative names use "\"; local paths here also take "/".
constexpr const char* kSeparators = "\\/";

}  // namespace

std::optional<CFTPFileOps::Login> CFTPFileOps::loginOf(const BSTR& server, const BSTR& user, const BSTR& password,
                                                       LONG encrypted, const BSTR& proxy)
{
    Login login{kirva::WideToAnsi(server), kirva::WideToAnsi(user), {}, kirva::WideToAnsi(proxy)};
    if (encrypted) {
        kirva::crypt::CCrypto crypto;
        CStdStr plain;
        if (!crypto.decryptString(password, plain))
            return std::nullopt;
        login.password = kirva::WideToAnsi(plain);
    } else {
        login.password = kirva::WideToAnsi(password);
    }
    return login;
}

bool CFTPFileOps::connect(CFtpWininet& ftp, const Login& login) const
{
    ftp.nonPassive = m_nonPassive;
    return ftp.connect(login.server.c_str(), login.user.c_str(), login.password.c_str(),
                       login.proxy.empty() ? nullptr : login.proxy.c_str()) != nullptr;
}

HRESULT CFTPFileOps::GetFile(BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, LONG bPwdIsEncrypted,
                             BSTR bstrProxy, BSTR bstrFileName, BYTE** byFileContent, LONG* pSize)
{
    try {
        const auto login = loginOf(bstrServer, bstrUserName, bstrPassword, bPwdIsEncrypted, bstrProxy);
        if (!login || !byFileContent || !pSize)
            return E_FAIL;
        CFtpWininet ftp;
        // Not tested: get connects once more with the same values when this fails.
        connect(ftp, *login);
        CFtpMemorySink sink;
        unsigned long count = 0;
        if (!ftp.get(kirva::WideToAnsi(bstrFileName).c_str(), sink, count))
            return E_FAIL;
        *pSize = static_cast<LONG>(count);
        auto* block = static_cast<BYTE*>(CoTaskMemAlloc(count));
        if (!block)
            return E_FAIL;
        if (count)
            std::memcpy(block, sink.buffer().data(), count);
        *byFileContent = block;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CFTPFileOps::PutFiles(BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, LONG bPwdIsEncrypted,
                              BSTR bstrProxy, BSTR bstrFtpRoot, BSTR bstrScanRoot, LONG* pSize, BSTR* pFilenames,
                              BSTR** pFailedFiles)
{
    try {
        if (!pSize || *pSize <= 0)
            return E_INVALIDARG;
        if (!pFilenames)
            return E_INVALIDARG;
        HRESULT result = E_FAIL;
        const LONG count = *pSize;
        std::vector<std::string> failed;

        CFtpWininet ftp;
        const auto login = loginOf(bstrServer, bstrUserName, bstrPassword, bPwdIsEncrypted, bstrProxy);
        const bool connected = login && connect(ftp, *login);

        std::string ftpRoot = kirva::WideToAnsi(bstrFtpRoot);
        if (ftpRoot.empty())
            ftpRoot = "./";
        else if (ftpRoot.back() != '/')
            ftpRoot += '/';
        std::string scanRoot = kirva::WideToAnsi(bstrScanRoot);
        ftp::ReplaceBackslashesStd(scanRoot);
        if (!scanRoot.empty() && scanRoot.back() != '/')
            scanRoot += '/';

        if (connected) {
            for (LONG i = 0; i < count; ++i) {
                const std::string name = kirva::WideToAnsi(pFilenames[i]);
                if (name.empty())
                    continue;
                std::string local, remote;
                const auto last = name.find_last_of(kSeparators);
                if (!scanRoot.empty()) {
                    local = scanRoot + (name[0] == '\\' || name[0] == '/' ? name.substr(1) : name);
                    ftp::ReplaceBackslashesStd(local);
                    if (ftp.isLocalDir(local.c_str()))
                        continue;
                    if (last != std::string::npos) {
                        std::string folder = name.substr(0, last + 1);
                        if (folder[0] == '\\' || folder[0] == '/')
                            folder.erase(0, 1);
                        ftp::ReplaceBackslashesStd(folder);
                        const std::string remoteFolder = ftpRoot + folder;
                        ftp.ensureRemoteDirectory(remoteFolder);
                        remote = remoteFolder + name.substr(last + 1);
                    }
                } else {
                    local = name;
                    if (ftp.isLocalDir(local.c_str()))
                        continue;
                    if (last != std::string::npos)
                        remote = ftpRoot + name.substr(last + 1);
                }
                if (last == std::string::npos) {
                    CKirvaRunTime::Error(
                        L"Put ftp files could not resolve the file name from %s. The file is not uploaded.",
                        kirva::AnsiToWide(name));
                    // Listed too, so the caller never sees success for a file that was not sent.
                    failed.push_back(name);
                    continue;
                }
                CFtpFileSource source(local);
                if (!ftp.put(remote.c_str(), source))
                    failed.push_back(local);
            }
            result = S_OK;
        } else {
            for (LONG i = 0; i < count; ++i)
                failed.push_back(kirva::WideToAnsi(pFilenames[i]));
        }

        if (failed.empty()) {
            *pSize = 0;
            return result;
        }
        if (!pFailedFiles)
            return E_FAIL;
        BSTR* list = CoTaskMemAllocBstrs(failed.size());
        if (!list)
            return E_FAIL;
        for (std::size_t i = 0; i < failed.size(); ++i)
            list[i] = SysAllocStringByteLen(failed[i].data(), static_cast<UINT>(failed[i].size()));
        *pFailedFiles = list;
        *pSize = static_cast<LONG>(failed.size());
        return result;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CFTPFileOps::SetFtpPassivity(LONG bIsNonePassive)
{
    m_nonPassive = bIsNonePassive;
    return S_OK;
}

HRESULT CFTPFileOps::PutBufferToFile(BSTR bstrServer, BSTR bstrUserName, BSTR bstrPassword, LONG bPwdIsEncrypted,
                                     BSTR bstrProxy, BSTR bstrBuffer, BSTR bstrRemoteFilePath)
{
    try {
        const auto login = loginOf(bstrServer, bstrUserName, bstrPassword, bPwdIsEncrypted, bstrProxy);
        if (!login)
            return E_FAIL;
        CFtpWininet ftp;
        if (!connect(ftp, *login))
            return E_FAIL;
        CFtpTextSource source(bstrBuffer);
        return ftp.put(kirva::WideToAnsi(bstrRemoteFilePath).c_str(), source) ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}
