// CDataProcessor: the parser chain of one workflow. It prepares the plug-in
// script tree once, registers the parsers the tree needs (built in and from
// plug-in libraries) and runs them on each fetched record, feeding every
// buffer a parser adds to the parsers listed beneath it.
#pragma once

#include "common/xtree/XTree.h"
#include "scanner/ParserPlugin.h"

#include <deque>
#include <map>
#include <set>

class CDataCaddy;
class CStartupParms2;

namespace parser {

using ProgressCallback = void (*)(int code, const wchar_t* text, void* context);

class CDataProcessor : public IJobManagement
{
public:
    // Throws CKirvaRunTime::CRuntimeException (after its ERROR record) when
    // the scripts cannot be read or a needed parser is missing, and
    // std::exception when the plug-in settings cannot be read.
    CDataProcessor(CStartupParms2* parameters, ProgressCallback progress, void* context);
    ~CDataProcessor() override;
    CDataProcessor(const CDataProcessor&) = delete;
    CDataProcessor& operator=(const CDataProcessor&) = delete;

    void createJob(CJData& job) override;
    void keepAlive(int milliseconds) override;
    int ProcessQueue(IAggregateData* record) override;

    // Calls the clearCache of every parser registered since the last call,
    // on the calling thread: 1 when all succeeded, else 3.
    static int clearCache();

    // The prepared script tree (its first element is plugin_scripts).
    const CXTree& scripts() const { return m_scripts; }
    bool hasParser(const CStdStr& guid) const { return m_plugins.contains(guid); }

    // Unloads the libraries and forgets the process-wide plug-in state, for
    // a process that starts over (tests). No data processor may be alive.
    static void resetProcessState();
    // The number of records the next clearCache would look at.
    static std::size_t pendingCacheRecords();

private:
    struct PluginEntry
    {
        CStdStr guid;
        ParserStatics statics;
        bool useCaching;
    };
    // This processor's hold on the process-wide libraries, released by its
    // destructor also when the construction fails.
    class LibraryHold
    {
    public:
        LibraryHold() = default;
        ~LibraryHold();
        LibraryHold(const LibraryHold&) = delete;
        LibraryHold& operator=(const LibraryHold&) = delete;
        void acquire(const CStartupParms2* parameters, const CXTree& scripts);

    private:
        bool m_held = false;
    };

    void progress(const CStdStr& text) const;
    void prepareScripts();
    void applyJsaRule();
    void registerBuiltIns(std::set<CStdStr>& needed);
    void configureAndRegisterLibraries(std::set<CStdStr>& needed);
    void registerParser(const ParserStatics& statics, const CXTree& global, const CXTree& scan);
    void readTrees(CXTree& global, CXTree& scan) const;
    void setOutputMimeSets();
    // The first mime_type child of parent that serves the kind, or null.
    const CXTreeNode* findMimeType(const CXTreeNode* parent, LONG kind) const;
    void runPlugin(CDataCaddy& record, const CXTreeNode& plugin, LONG bufferIndex, LONG location,
                   std::deque<std::pair<LONG, const CXTreeNode*>>& queue);

    CStartupParms2* m_pParameters;
    ProgressCallback m_progress;
    void* m_pContext;
    CXTree m_global;  // the global parser preferences, as read at construction
    CXTree m_scripts;
    std::map<CStdStr, PluginEntry> m_plugins;
    CDataCaddy* m_pRecord = nullptr;
    LibraryHold m_libraries;
};

}  // namespace parser
