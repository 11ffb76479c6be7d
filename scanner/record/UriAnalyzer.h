// UriAnalyzer: decides for every link the engine meets what kind of resource
// it points to, whether it lies inside the site, and whether and how it is
// requested. Its lookup tables are process-wide: built once from the built-in
// extension table, the scan's settings and the plug-in scripts, and rebuilt
// after reset for each run.
#pragma once

#include "common/startup/StartupParms2.h"
#include "scanner/record/LinkProperty.h"

class UriAnalyzer
{
public:
    // The log category of the analysis traces (G-03).
    static constexpr DWORD kTraceCategory = 0x4;

    // Keeps the settings (not owned) and builds the tables when they are not built.
    explicit UriAnalyzer(CStartupParms2& parameters);

    // True when the kind came from the scheme or the extension table.
    bool analyze(CUri& uri, LONG& kind, LONG& requestType, LONG& outboundType, bool contained);
    // analyze on the link's URI, its key copied into the link, then the level limit.
    bool analyzeLink(LinkProperty& link, bool contained);
    // True when the URI lies outside the start folder; such a URI keeps the
    // case of its path from then on.
    bool isOutsideStartFolder(CUri*& uri);

    // The kind of an exact (lower-case) extension; 0 when unknown.
    static LONG kindFromExtension(const CStdStr& extension);
    static bool isPluginKind(LONG kind);
    // Only before the scan's threads start, as the tables are built.
    static void addPluginKind(LONG kind);
    // Empties the tables, so the next analyzer builds them from its settings.
    static void reset();

    // The first entry whose pattern matches the URI, else end.
    static MatchPatternList::const_iterator findMatchingEntry(MatchPatternList::const_iterator first,
                                                              MatchPatternList::const_iterator end, const CUri* uri);

private:
    void buildTables();
    bool isInside(CUri& uri);

    CStartupParms2* m_pParameters;
};
