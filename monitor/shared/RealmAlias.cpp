#include "monitor/shared/RealmAlias.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/shared/StoredPassword.h"
#include "platform/core/TextConv.h"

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
    const std::string key = PasswordKey();
    if (storing) {
        archive.WriteText(realmName);
        archive.WriteText(userName);
        std::string bytes = kirva::WideToAnsi(password);
        EncryptPassword(key, bytes);
        archive.WriteInt32(static_cast<std::int32_t>(bytes.size()));
        archive.WriteBytes(bytes);
    } else {
        realmName = archive.ReadText();
        userName = archive.ReadText();
        const std::int32_t length = archive.ReadInt32();
        if (length < 0)
            throw CArchiveException(CArchiveException::endOfFile, "A stored password has a negative length.");
        std::string bytes = archive.ReadBytes(static_cast<std::size_t>(length));
        DecryptPassword(key, bytes);
        // The decoded password ends at its first zero byte, if any.
        bytes.resize(std::min(bytes.size(), bytes.find('\0')));
        password = kirva::AnsiToWide(bytes);
    }
    CKirvaRunTime::Trace(1, L"CRealm::Serialize exiting routine: IsStoring()=%d\n", storing);
}
