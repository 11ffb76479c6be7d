// The FTP connection settings of one site (server, user name, password), as
// the monitor, the report generator and the FTP module all store them.
#pragma once

#include "platform/archive/Archive.h"

#include <string>

class CFtpInfo
{
public:
    CFtpInfo();
    CFtpInfo(const CFtpInfo& other) : CFtpInfo() { *this = other; }
    virtual ~CFtpInfo() = default;

    // Copies server, user name and password; each side keeps its own key.
    CFtpInfo& operator=(const CFtpInfo& other);

    void Clear();
    // A counted server text, a counted user name, a 32-bit count and the
    // password's stored bytes.
    virtual void Serialize(CArchive& archive);

    // True after loading a password stored in the older encoding: saving the
    // record again stores it sealed.
    bool LoadedLegacyPassword() const { return m_legacy; }

    std::string server;
    std::string userName;
    std::string password;  // always plain in memory
    std::string key;       // the older encoding's key; never stored

private:
    bool m_legacy = false;
};

// The key text of the older password encoding of these records.
const std::string& LegacyFtpPasswordKey();
