// Realm records (the credentials of one authentication area of a site) and
// alias records (one site location standing for another), with the arrays
// that hold them, in their archive forms.
#pragma once

#include "platform/archive/Archive.h"
#include "platform/core/StdStr.h"

#include <string>
#include <vector>

// A password in an archive: a 32-bit byte count, then its stored bytes
// (sealed; the older encoding with `legacyKey` is read too).
void WriteStoredPassword(CArchive& archive, const std::string& plain);
std::string ReadStoredPassword(CArchive& archive, const std::string& legacyKey, bool* legacy = nullptr);

class CAlias
{
public:
    CStdStr reference;
    CStdStr alias;

    void Serialize(CArchive& archive);
    bool operator==(const CAlias&) const = default;
};

class CRealm
{
public:
    CStdStr realmName;
    CStdStr userName;
    CStdStr password;  // plain in memory; sealed when stored

    void Serialize(CArchive& archive);
    bool operator==(const CRealm&) const = default;
};

// A 32-bit count, then each element's own form.
template <class T>
class CRecordArray : public std::vector<T>
{
public:
    void Serialize(CArchive& archive)
    {
        if (archive.IsStoring()) {
            archive.WriteInt32(static_cast<std::int32_t>(this->size()));
        } else {
            const std::int32_t count = archive.ReadInt32();
            // Each element takes at least one byte: a count beyond the bytes
            // left is a damaged archive, not a reason to allocate.
            if (count < 0 || static_cast<std::size_t>(count) > archive.remaining())
                throw CArchiveException(CArchiveException::endOfFile, "The archive holds fewer records than it counts.");
            this->resize(static_cast<std::size_t>(count));
        }
        for (T& element : *this)
            element.Serialize(archive);
    }
};

using CAliasArray = CRecordArray<CAlias>;
using CRealmArray = CRecordArray<CRealm>;
