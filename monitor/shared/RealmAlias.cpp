#include "monitor/shared/RealmAlias.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/shared/StoredPassword.h"
#include "platform/core/TextConv.h"

void WriteStoredPassword(CArchive& archive, const std::string& plain)
{
    std::string bytes;
    SealPassword(plain, bytes);  // without a key the count is 0: never the password in clear
    archive.WriteInt32(static_cast<std::int32_t>(bytes.size()));
    archive.WriteBytes(bytes);
}

std::string ReadStoredPassword(CArchive& archive, const std::string& legacyKey, bool* legacy)
{
    const std::int32_t length = archive.ReadInt32();
    if (length < 0)
        throw CArchiveException(CArchiveException::endOfFile, "A stored password has a negative length.");
    return OpenPassword(archive.ReadBytes(static_cast<std::size_t>(length)), legacyKey, legacy);
}

void CAlias::Serialize(CArchive& archive)
{
    if (archive.IsStoring()) {
        archive.WriteText(reference);
        archive.WriteText(alias);
    } else {
        reference = archive.ReadText();
        alias = archive.ReadText();
    }
}

void CRealm::Serialize(CArchive& archive)
{
    const int storing = archive.IsStoring() ? 1 : 0;
    CKirvaRunTime::Trace(1, L"CRealm::Serialize entering routine: IsStoring()=%d\n", storing);
    if (storing) {
        archive.WriteText(realmName);
        archive.WriteText(userName);
        WriteStoredPassword(archive, kirva::WideToAnsi(password));
    } else {
        realmName = archive.ReadText();
        userName = archive.ReadText();
        password = kirva::AnsiToWide(ReadStoredPassword(archive, PasswordKey()));
    }
    CKirvaRunTime::Trace(1, L"CRealm::Serialize exiting routine: IsStoring()=%d\n", storing);
}
