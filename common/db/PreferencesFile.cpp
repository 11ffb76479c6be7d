#include "common/db/PreferencesFile.h"

#include "common/db/ComponentPrefs.h"
#include "common/fileio/AtomicSave.h"
#include "common/db/DefaultSettings.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "common/transform/GZIo.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <filesystem>

namespace kvtprefs {
namespace {

constexpr const char* kSourceName = "componentPreferences";

// No reader sees a half-written file and no two writers interleave.
TCriticalSection& FileLock()
{
    static TCriticalSection* lock = new TCriticalSection(L"CComponentPrefs LocalFile");
    return *lock;
}

struct Section
{
    long id;
    const wchar_t* outer;
    const wchar_t* served;  // null: the outer element itself
    bool writable;
};

constexpr Section kSections[] = {
    {2, L"parser_settings", L"scan_db_settings", true},
    {3, L"NVXCentralTask_Preferences", nullptr, false},
    {4, L"xprm_settings", L"startup_parameters", true},
    {5, L"sentrel_settings", L"sentrels_prefs", true},
    {8, L"datastore_settings", L"datastore_metrics", true},
    {11, L"rovivirovi_settings", L"scan_db_settings", true},
};

const Section* SectionOf(long id)
{
    for (const auto& s : kSections)
        if (s.id == id)
            return &s;
    return nullptr;
}

CStdStr PathLocked()
{
    const CStdStr path = CStdStr(kirva::kernel::DataFolder().c_str()) + L"/KIRVA.prvt";
    std::error_code ec;
    if (std::filesystem::exists(kirva::WideToUtf8(path), ec))
        return path;
    const std::string_view document = DefaultSettingsDocument();
    CGZIo file;
    const bool saved = SaveFileAtomically(file, path.c_str(), [&](base_transform_io& io) {
        if (io.fwrite_(document.data(), 1, document.size()) == document.size())
            return true;
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%S\nLine %d", kSourceName, 288);
        return false;
    });
    if (!saved)
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Verify failed at\n%S\nLine %d", kSourceName, 289);
    return path;
}

bool Load(CXTree& tree, const CStdStr& path)
{
    tree.setFileIO(new CGZIo, true);
    return tree.LoadXTreeFromFile(path.c_str());
}

}  // namespace

CStdStr PreferencesFilePath()
{
    TCriticalSectionLock lock(FileLock(), kSourceName, __LINE__);
    return PathLocked();
}

int ReadPreferencesFile(long id, CStdStr& text)
{
    const Section* section = SectionOf(id);
    if (!section) {
        CKirvaRunTime::Error(L"Unrecognized preference request!");
        return kMissing;
    }
    TCriticalSectionLock lock(FileLock(), kSourceName, __LINE__);
    CXTree file;
    if (!Load(file, PathLocked()))
        return kNotFound;
    CXTreeNode* outer = file.findFirst(section->outer);
    if (!outer)
        return kNotFound;
    CXTreeNode* served = outer;
    if (section->served) {
        served = CXTreeIterator(outer).increment().node();
        if (!served || served->name() != section->served)
            return kMissing;
    }
    CXTree part;
    file.copySubtree(served, part);
    part.getXML(text, false);
    return kOk;
}

int WritePreferencesFile(long id, const CStdStr& text)
{
    const Section* section = SectionOf(id);
    if (!section || !section->writable) {
        CKirvaRunTime::Error(L"Unrecognized preference!");
        return kMissing;
    }
    TCriticalSectionLock lock(FileLock(), kSourceName, __LINE__);
    const CStdStr path = PathLocked();
    CXTree file;
    if (!Load(file, path))
        return kNotFound;
    CXTree given;
    given.parse(text);
    CXTreeNode* outer = file.findFirst(section->outer);
    if (!outer) {
        CKirvaRunTime::Error(L"Failed to find required preference section!");
        return kNotFound;
    }
    file.removeChildren(outer);
    file.mergeTree(given, outer, true);
    return file.SaveXTreeToFile(path.c_str(), true, true) ? kOk : kNotFound;
}

}  // namespace kvtprefs
