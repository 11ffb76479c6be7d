// Plug-in libraries of the parser chain: the shared libraries in the plug-in
// folder that export GetStatics, found once per scan and loaded only when
// the script tree names their files.
#pragma once

#include "platform/core/StdStr.h"
#include "scanner/ParserPlugin.h"

#include <memory>
#include <set>
#include <vector>

class CStartupParms2;

namespace parser {

// One loaded library. Copies share the module; the last copy frees it.
class PluginLibrary
{
public:
    // Loads the file when it exists and looks the export up; a library
    // without the export is freed again at once.
    PluginLibrary(const CStdStr& path, const char* exportName);

    bool isLoaded() const { return m_module && m_getStatics; }
    // The record as the library fills it.
    ParserStatics statics() const;

private:
    std::shared_ptr<void> m_module;
    GetStaticsFunction m_getStatics = nullptr;
};

// The folder searched for plug-in libraries: KIRVA_PARSER_PLUGINS when set,
// else "plugins/parser" beside the engine's program file.
CStdStr PluginFolder();

// The name a `file` attribute gives on this system, lower-cased: a ".dll"
// suffix becomes ".so".
CStdStr PluginFileName(const CStdStr& file);

// Searches the folder (the plug-in folder when folder is null) and its
// subfolders for the needed file names (lower-cased, as PluginFileName
// gives them) and appends each library with a GUID not yet listed. Folder
// links are not followed, and folders below level 8 (six below the plug-in
// folder) are not searched. 1 when a folder
// was listed, 2 when nothing could be, 5 after an exception.
int queryFsForPlugins(const CStartupParms2* parameters, const std::set<CStdStr>& neededFiles,
                      std::vector<PluginLibrary>& libraries, const wchar_t* folder, int level);

// How many folders queryFsForPlugins has listed in this process.
unsigned long PluginFolderListings();

}  // namespace parser
