// The scanner adaptor's interfaces that other programs compile against: scan
// control and the views of a scan (`IRivOdarozu2`), site-level questions
// (`ISite1Manager2`), the engine side of local file operations
// (`IWebSiteModified2`) and the notifications it sends (`ISubscriber2`). The
// report columns and rows are the engine's `IFields2`, which the adaptor
// answers too.
#pragma once

#include "scanner/EngineInterfaces.h"

#include <cstdint>
#include <vector>

// Slot order is fixed; most site questions are answered E_NOTIMPL by the
// adaptor. fetch_site_properties hands out a stream object.
#define KIRVA_ISITE1MANAGER2(M)                                                                                    \
    M(DoSiteComparison,                                                                                            \
      (const BSTR& name, const BSTR& name2, const BSTR& templateDir, const BSTR& outputPath, const BSTR& homePage), \
      (name, name2, templateDir, outputPath, homePage))                                                            \
    M(GetScanInfo, (INT * stage, UINT* filesDone, UINT* filesLeft), (stage, filesDone, filesLeft))                 \
    M(LoadSiteMap, (const BSTR& fileName), (fileName))                                                             \
    M(GetStartupParams, (BSTR * parameters), (parameters))                                                         \
    M(GetSitePropInt, (INT property, INT* value), (property, value))                                               \
    M(fetch_site_properties, (IUnknown * *stream), (stream))                                                       \
    M(GetSiteRoot, (BSTR * url), (url))                                                                            \
    M(GetTotalSiteSize, (double* size), (size))                                                                    \
    M(GetHomePage, (BSTR * homePage), (homePage))                                                                  \
    M(GetSiteMapVersion, (LONG * version), (version))                                                              \
    M(GetStartTime, (INT asDate, BSTR* startTime), (asDate, startTime))                                            \
    M(GetScanDuration, (BSTR * duration), (duration))                                                              \
    M(ServerTypeString, (BSTR * serverType), (serverType))                                                         \
    M(GetUserAgent, (INT * userAgent), (userAgent))                                                                \
    M(GetRobotsText, (INT * value, BSTR* robotsText), (value, robotsText))                                         \
    M(GetSiteString, (BSTR * text), (text))                                                                        \
    M(GetSiteProp, (INT property, BSTR* value), (property, value))                                                 \
    M(GetEndTime, (INT asDate, BSTR* endTime), (asDate, endTime))
KIRVA_REMOTE_INTERFACE(ISite1Manager2, IUnknown, "{E9E0C2C5-956C-4B21-BF82-851E310BAC02}", KIRVA_ISITE1MANAGER2);

// One entry of the site tree.
struct tagFileViewInfo
{
    tagUriInfo m_URI;       // display text and key (no fragment)
    INT m_nDirectory = 0;   // non-zero for a folder
    INT m_nFileFlags = 0;   // the engine's flag word of the entry
    KIRVA_RECORD(m_URI, m_nDirectory, m_nFileFlags)
};

// One node related to a page.
struct tagPageViewInfo
{
    tagUriInfo m_URI;
    LONG m_TimesOnPage = 0;
    signed char m_Type = 0;  // not filled by the adaptor
    BSTR m_Title;
    BSTR m_VHKey;
    INT m_kind = 0;
    INT m_status = 0;
    INT m_Location = 0;
    INT m_SentrelStatus = 0;
    INT m_ContentTypes = 0;
    INT m_isrobotstxtexcluded = 0;
    LONG m_bHasOutBoundLinks = 0;
    LONG m_bHasInBoundLinks = 0;
    LONG m_hasActiveContent = 0;  // always 0 from the adaptor
    LONG m_IsRedirected = 0;
    LONG m_bHasBrokenLinks = 0;
    KIRVA_RECORD(m_URI, m_TimesOnPage, m_Type, m_Title, m_VHKey, m_kind, m_status, m_Location, m_SentrelStatus,
                 m_ContentTypes, m_isrobotstxtexcluded, m_bHasOutBoundLinks, m_bHasInBoundLinks, m_hasActiveContent,
                 m_IsRedirected, m_bHasBrokenLinks)
};

// The properties of one path. Dates are seconds since 1970 (UTC), -1 for none.
struct tagFileProperties
{
    LONG m_bExists = 0;
    LONG m_bIsDirectory = 0;
    LONG m_lDateCreated = 0;
    LONG m_lDateModified = 0;
    INT m_nAttributes = 0;
    LONG m_lTotalSize = 0;
    LONG m_bIsExternal = 0;
    BSTR m_strHomeDirectory;
    LONG m_lOutboundLinks = 0;
    LONG m_lInboundLinks = 0;
    LONG m_lExternalboundLinks = 0;
    INT m_nFileType = 0;
    LONG m_bIsValid = 0;
    double m_d288Speed = 0;  // download time at 28.8 kbit/s
    std::int16_t m_sNumSubFolders = 0;
    std::int16_t m_sNumFilesInFolder = 0;
    BSTR m_sAuthor;
    BSTR m_sGenerator;
    BSTR m_sGroup;
    BSTR m_sReleaseDate;
    ULONG m_lDirSize = 0;
    ULONG m_lLength = 0;
    ULONG m_lReturnCode = 0;
    ULONG m_lReasonUnableToConnect = 0;
    BSTR m_sMetaData;
    BSTR m_sRedirectionData;
    LONG m_bHasActiveContent = 0;
    INT m_nStatus = 0;
    KIRVA_RECORD(m_bExists, m_bIsDirectory, m_lDateCreated, m_lDateModified, m_nAttributes, m_lTotalSize,
                 m_bIsExternal, m_strHomeDirectory, m_lOutboundLinks, m_lInboundLinks, m_lExternalboundLinks,
                 m_nFileType, m_bIsValid, m_d288Speed, m_sNumSubFolders, m_sNumFilesInFolder, m_sAuthor,
                 m_sGenerator, m_sGroup, m_sReleaseDate, m_lDirSize, m_lLength, m_lReturnCode,
                 m_lReasonUnableToConnect, m_sMetaData, m_sRedirectionData, m_bHasActiveContent, m_nStatus)
};

// Scan control and the views of a scan, in slot order. GetTreeBranchChildren
// fills at most `count` of the caller's records (the vector grows to `count`
// when it is shorter); GetNodesForURI answers its nodes in the vector, empty
// for none.
#define KIRVA_IRIVODAROZU2(M)                                                                                      \
    M(SetSubscribeList, (LONG window, LONG count, const std::vector<INT>& ids), (window, count, ids))              \
    M(CancelSubscription, (LONG window, LONG eventId), (window, eventId))                                          \
    M(StartScan, (const BSTR& startup), (startup))                                                                 \
    M(StopScan, (), ())                                                                                            \
    M(GetScanStatus, (INT * status), (status))                                                                     \
    M(GetXParams, (BSTR * startup), (startup))                                                                     \
    M(OpenSiteMap, (const BSTR& mapName), (mapName))                                                               \
    M(StoreSiteMap, (const BSTR& fileName), (fileName))                                                            \
    M(DoContinueScan, (), ())                                                                                      \
    M(CanContinueScan, (INT * linksLeft), (linksLeft))                                                             \
    M(GetNumTreeBranchChildren, (const BSTR& branchPath, INT* children), (branchPath, children))                   \
    M(GetTreeBranchChildren, (const BSTR& branchPath, INT count, std::vector<tagFileViewInfo>* children),          \
      (branchPath, count, children))                                                                               \
    M(GetSourceForFile, (const BSTR& fileName, BSTR* source), (fileName, source))                                  \
    M(GetURIs, (tagUriInfo * siteRoot, tagUriInfo* root, tagUriInfo* startPage), (siteRoot, root, startPage))      \
    M(GetNodesForURI,                                                                                              \
      (INT type, const BSTR& key, INT urlStatus, INT location, INT* count, std::vector<tagPageViewInfo>* nodes),   \
      (type, key, urlStatus, location, count, nodes))                                                              \
    M(GetPropertiesForPath, (const BSTR& url, tagFileProperties* properties), (url, properties))                   \
    M(GenerateTessaroDefectInfo, (const BSTR& url, BSTR* shortDescription, BSTR* longDescription),                 \
      (url, shortDescription, longDescription))                                                                    \
    M(GetIndividualNodeInfo, (const BSTR& key, tagPageViewInfo* node), (key, node))                                \
    M(IsOutboundOf, (const BSTR& parentKey, const BSTR& childKey, INT* result), (parentKey, childKey, result))      \
    M(ProcessActiveEntries, (const BSTR& startup), (startup))                                                      \
    M(DoSmartRescan, (LONG window), (window))                                                                      \
    M(GetSmartRescanProperties, (INT * filesDone, INT* filesLeft), (filesDone, filesLeft))                         \
    M(StopHTTPSmartRescan, (), ())                                                                                 \
    M(UpdateOrphansToIgnore, (const BSTR& xmlOrphans, INT* count), (xmlOrphans, count))                            \
    M(StoreSiteMapAsXml, (const BSTR& fileName), (fileName))                                                       \
    M(refresh2, (const BSTR& filesToRefresh), (filesToRefresh))                                                    \
    M(ChangeLink, (const BSTR& onPage, const BSTR& oldLink, const BSTR& newLink), (onPage, oldLink, newLink))      \
    M(VerifyExternals, (), ())                                                                                     \
    M(GetFullOriginalFromKey, (const BSTR& key, BSTR* fullOriginal), (key, fullOriginal))                          \
    M(PauseScan, (), ())                                                                                           \
    M(ResumeScan, (), ())                                                                                          \
    M(GetInBoundURLs, (const BSTR& key, BOOL textFiles, BSTR* xmlUrls), (key, textFiles, xmlUrls))                 \
    M(GetOrphansList, (BSTR * orphans), (orphans))                                                                 \
    M(EnumWebServices, (BSTR * services), (services))                                                              \
    M(WebServiceQuery, (const BSTR& query, BSTR* xml), (query, xml))                                               \
    M(PersistWebTestinSitemap, (const BSTR& testsXml), (testsXml))                                                 \
    M(GenerateTarnocScanReport, (const BSTR& fileName, INT* state), (fileName, state))                             \
    M(ExportToDB, (), ())                                                                                          \
    M(ExportAfterScans, (BOOL follows), (follows))
KIRVA_REMOTE_INTERFACE(IRivOdarozu2, IUnknown, "{A8791507-9463-43BE-9D7D-57710E82513C}", KIRVA_IRIVODAROZU2);

// The engine side of local file operations.
#define KIRVA_IWEBSITEMODIFIED2(M)                                                                                 \
    M(AddFile1, (const BSTR& urlOfNewFile), (urlOfNewFile))                                                        \
    M(DeleteFile1, (const BSTR& urlOfDeletedFile, INT* linksRechecked), (urlOfDeletedFile, linksRechecked))        \
    M(NewFolder1, (const BSTR& pathToNewFolder), (pathToNewFolder))                                                \
    M(setMoveRenameDelete,                                                                                         \
      (const BSTR& fileOrDir, const BSTR& newName, INT* linksAffected, BSTR* xmlAffectedFiles, BSTR* details),     \
      (fileOrDir, newName, linksAffected, xmlAffectedFiles, details))                                              \
    M(commitAbortMoveRenameDelete, (INT operation, INT leavePlaceHolder, INT deleteSource, INT* linksRechecked),   \
      (operation, leavePlaceHolder, deleteSource, linksRechecked))
KIRVA_REMOTE_INTERFACE(IWebSiteModified2, IUnknown, "{DDA630C9-3DC7-4FED-8B03-3369DF4A82B0}",
                       KIRVA_IWEBSITEMODIFIED2);

// The adaptor's notifications (operations after the seven of IDispatch). The
// texts are valid only during the call; window and lParam2 are always 0.
#define KIRVA_ISUBSCRIBER2(M)                                                                                      \
    M(SentSubscriberEvent, (LONG window, INT message, const BSTR& description, LONG lParam2),                      \
      (window, message, description, lParam2))                                                                     \
    M(SentProgressDetails, (const BSTR& detailsXml), (detailsXml))
KIRVA_REMOTE_INTERFACE(ISubscriber2, IDispatch, "{6E29EAA2-B88C-4C85-A4E9-C3AAD24C0A5F}", KIRVA_ISUBSCRIBER2);

// How a client takes the adaptor's notifications on a thread of its choice:
// the engine's events wait in the adaptor until the client delivers them.
// The descriptor is readable while events wait (for an event loop to watch);
// DeliverEvents waits up to timeoutMs (0: not at all, -1: without limit) for
// the first one, then calls the sinks for every waiting event, in order, on
// the calling thread. In-process only.
#define KIRVA_IADAPTOREVENTS(M)                                                                                    \
    M(GetEventDescriptor, (INT * fd), (fd))                                                                        \
    M(DeliverEvents, (LONG timeoutMs, ULONG* delivered), (timeoutMs, delivered))
KIRVA_INTERFACE(IAdaptorEvents, IUnknown, "{3B6E0C71-5A2F-4D8E-9C41-7E2D6A9F1B03}", KIRVA_IADAPTOREVENTS);

namespace adaptor_identity {
constexpr CLSID kClassId = kirva::com::GuidLiteral("{7CDA9D41-D354-426B-8F6D-3211A20F12D6}");
constexpr GUID kAppId = kirva::com::GuidLiteral("{1F7153E8-13C8-4729-8C3F-F4F823621EE5}");
constexpr GUID kTypeLibrary = kirva::com::GuidLiteral("{F3F5992E-085B-4867-9971-401CE8903D9F}");
constexpr IID kEventsIid = kirva::com::GuidLiteral("{464D3403-4F62-4831-917A-CE8822F0FC15}");  // _IRovIviroviEvents
inline constexpr const wchar_t* kProgId = L"adaptor.RovIvirovi.1";
inline constexpr const wchar_t* kVersionIndependentProgId = L"adaptor.RovIvirovi";
inline constexpr const wchar_t* kDescription = L"RovIvirovi Class";
inline constexpr const wchar_t* kAppName = L"adaptor";
inline constexpr const wchar_t* kTypeLibraryName = L"adaptor 1.0 Type Library";
// Window-message numbers of the notifications (WM_USER is 1024).
constexpr INT kScanRunning = 1124;
constexpr INT kScanEnded = 1133;
constexpr INT kScanPausing = 1142;
constexpr INT kScanResuming = 1143;
constexpr INT kScanStopped = 1134;
constexpr INT kSiteMapDone = 1139;
constexpr INT kSiteMapFailed = 1140;
}  // namespace adaptor_identity
