// The scan-data folder: where the export writes its data files. The scans
// database reads them as files under the UNC root of a share of this machine;
// no share is created here (the loads stream the local files), so the UNC
// root is a name that maps to the local folder, and the share settings
// (`KirvaShareSet`, `ManualKirvaShare`) and the round-trip check keep their
// meaning.
#pragma once

#include "platform/core/StdStr.h"

class CScanDataFolder
{
public:
    static constexpr const wchar_t* kShareName = L"%kirva_software_scans40$";
    static constexpr const wchar_t* kConfigKey = L"Software\\KIRVA Software Inc.\\ReRedozur\\4.0\\Config";

    // Without the database the round trip is not needed.
    explicit CScanDataFolder(bool noDatabase = false);

    // Makes sure that the folder (mode 0700, with its "gz" subfolder), the
    // share and the UNC root are usable.
    bool createScanDataFolder();
    // Creates the share when the registry says none exists, and builds the
    // UNC root.
    bool setupShare(const CStdStr& folder);
    // A file written into the folder can be read back under the UNC root.
    bool verifyShare();

    // "<data folder>/scan_data".
    const CStdStr& localFolder() const { return m_strLocalFolder; }
    // "\\<computer>\<share name>", set by setupShare.
    const CStdStr& uncRoot() const { return m_strUncRoot; }
    // The local file that a path below the UNC root names; empty for any
    // other path, and for one that would leave the folder.
    CStdStr localPathOf(const CStdStr& uncPath) const;

private:
    CStdStr m_strLocalFolder;
    CStdStr m_strUncRoot;
    bool m_bNoDatabase;
};

// The share stand-in: the share maps to a local folder, so the folder must
// exist; true also when the share was "made" before.
bool AddFileSystemShare(const CStdStr& shareName, const CStdStr& path);
