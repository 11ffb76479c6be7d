// CExclusionEvaluator: whether a scan may fetch a link. The site's robots.txt
// rules for the link's host come first, then the user's exception paths, then
// the user's exclude paths. The state is process-wide: the master thread
// fills it when a scan starts and feeds it each robots.txt it fetched; every
// workflow worker asks it once per link. An object carries no data, so
// callers may make one on the stack or call the operations directly.
#pragma once

#include "common/startup/StartupParmLists.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

class CStartupParms2;
class CUri;

class CExclusionEvaluator
{
public:
    // Results of Exclude.
    enum Decision : LONG {
        kExcludedByPath = 0,
        kExcludedByRobots = 1,
        kMayFetch = 2,
    };

    // Keeps the settings, computes the local site root and empties the rules,
    // lists and processed hosts. Called before any worker runs.
    static void setStartupParameters(CStartupParms2* parameters);
    static void setExcludes(const MatchPatternList& excludes);
    static void setExceptions(const MatchPatternList& exceptions);

    // The agent is not used here: it matters only when a robots.txt is read.
    static LONG Exclude(const CUri* uri, bool caseSensitive, const CStdStr& agent);
    static bool IsRobotsExcluded(const CUri* uri, bool caseSensitive);
    static bool IsException(const CUri* uri, bool caseSensitive);
    static bool IsExcluded(const CUri* uri, bool caseSensitive);

    // Reads the rules of the agent's block (else of the "*" block) and keeps
    // them for the file's host unless that host has rules already. True.
    static bool ProcessRobotsTextFile(const CUri& robotsUri, const CStdStr& text, const CStdStr& agent);
    static bool hasRobotsRules(const CStdStr& host);
    static bool isRobotsHostProcessed(const CStdStr& host);
    static void addRobotsHostProcessed(const CStdStr& host);

    // The site root a local scan compares "/" exclude entries below (empty
    // for other scans).
    static CStdStr localSiteRoot();
};
