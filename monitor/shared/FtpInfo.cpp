#include "monitor/shared/FtpInfo.h"

#include "monitor/shared/RealmAlias.h"
#include "platform/core/TextConv.h"

const std::string& LegacyFtpPasswordKey()
{
    // Only to read passwords saved by earlier versions; nothing is encoded with it.
    static const std::string key =
        "Kirva Tarnoc keeps watch over the sites of its users and wakes them when a page goes dark "
        "or a server stops answering in the night while the others sleep";
    return key;
}

CFtpInfo::CFtpInfo() : key(LegacyFtpPasswordKey()) {}

CFtpInfo& CFtpInfo::operator=(const CFtpInfo& other)
{
    if (this != &other) {
        server = other.server;
        password = other.password;
        userName = other.userName;
        m_legacy = other.m_legacy;
    }
    return *this;
}

void CFtpInfo::Clear()
{
    server.clear();
    userName.clear();
    password.clear();
    m_legacy = false;
}

void CFtpInfo::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteText(kirva::AnsiToWide(server));
        archive.WriteText(kirva::AnsiToWide(userName));
        WriteStoredPassword(archive, password);
    } else {
        server = kirva::WideToAnsi(archive.ReadText());
        userName = kirva::WideToAnsi(archive.ReadText());
        password = ReadStoredPassword(archive, key, &m_legacy);
    }
}
