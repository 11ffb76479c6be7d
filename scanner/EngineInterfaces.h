// The engine's COM identity and the interfaces its clients call: task control
// (`IKIRVAScriptable`, also offered by the script player), the event entry
// (`IKirvaScanner`), the clients' event sink (`IKIRVAScriptableSink`), the
// scan's views and commands (`IVantrel`) and its report columns and rows
// (`IFields2`, also answered by the scanner adaptor), whose rows a client
// across the process boundary takes many at a time (`IFieldRows`), one
// cursor for each client object that pages (`IFieldClients`).
#pragma once

#include "common/uri/Uri.h"  // tagUriInfo
#include "platform/com/ConnectionPoint.h"

#include <array>
#include <vector>

// Operations after the seven of IDispatch.
#define KIRVA_IKIRVASCRIPTABLE(M)                                                \
    M(Start, (const BSTR& startup, LONG taskId, VARIANT_BOOL* ok), (startup, taskId, ok)) \
    M(Stop, (LONG timeoutMs, VARIANT_BOOL * ok), (timeoutMs, ok))                \
    M(Pause, (VARIANT_BOOL * ok), (ok))                                          \
    M(Resume, (VARIANT_BOOL * ok), (ok))                                         \
    M(GetResults, (BSTR * results), (results))                                   \
    M(GetStatus, (LONG * status), (status))                                      \
    M(GetReturnCode, (LONG * code), (code))                                      \
    M(Terminate, (), ())                                                         \
    M(Detach, (), ())
KIRVA_REMOTE_INTERFACE(IKIRVAScriptable, IDispatch, "{9D4EDD45-7BDD-4AF4-906A-61144185EE42}",
                       KIRVA_IKIRVASCRIPTABLE);

// The sink's one operation: an event record.
#define KIRVA_IKIRVASCRIPTABLESINK(M) M(OnEvent, (const BSTR& record), (record))
KIRVA_REMOTE_INTERFACE(IKIRVAScriptableSink, IDispatch, "{8FDBF7E1-94ED-4D3C-9E48-D43B21BFB77E}",
                       KIRVA_IKIRVASCRIPTABLESINK);

#define KIRVA_IKIRVASCANNER(M) M(FireEvents, (const BSTR& message), (message))
KIRVA_REMOTE_INTERFACE(IKirvaScanner, IDispatch, "{EBA2EB50-375B-49A5-B572-DF1E19DEE7C0}", KIRVA_IKIRVASCANNER);

// One node of a scan as the views show it.
struct tagCaddyInfo
{
    INT m_TimesOnPage = 0;
    BSTR m_URLOriginal;
    BSTR m_URLFullOriginal;
    BSTR m_Fragment;
    signed char m_Type = 0;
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
    LONG m_hasActiveContent = 0;
    LONG m_IsRedirected = 0;
    LONG m_bHasBrokenLinks = 0;
    KIRVA_RECORD(m_TimesOnPage, m_URLOriginal, m_URLFullOriginal, m_Fragment, m_Type, m_Title, m_VHKey, m_kind,
                 m_status, m_Location, m_SentrelStatus, m_ContentTypes, m_isrobotstxtexcluded, m_bHasOutBoundLinks,
                 m_bHasInBoundLinks, m_hasActiveContent, m_IsRedirected, m_bHasBrokenLinks)
};

// The views and commands of a scan, in slot order. Out texts are the
// engine's; GetNodesForURI answers its nodes in the vector (empty for none).
#define KIRVA_IVANTREL(M)                                                                                          \
    M(SetSubscribeList, (LONG count, const std::vector<LONG>& ids), (count, ids))                                  \
    M(GetSourceForFile, (const BSTR& fileName, BSTR* source), (fileName, source))                                  \
    M(DontUseDB, (), ())                                                                                           \
    M(OpenSiteMap, (const BSTR& mapName), (mapName))                                                               \
    M(GetXParams, (BSTR * startup), (startup))                                                                     \
    M(GetURIs, (tagUriInfo * siteRoot, tagUriInfo* root, tagUriInfo* startPage), (siteRoot, root, startPage))      \
    M(GetInBoundURLs, (const BSTR& key, BOOL editableOnly, BSTR* xml), (key, editableOnly, xml))                   \
    M(IsOutboundOf, (const BSTR& parentKey, const BSTR& childKey, INT* result), (parentKey, childKey, result))      \
    M(GetPropertiesForPath, (const BSTR& path, BSTR* xml), (path, xml))                                            \
    M(GetNumChildrenOfPath, (const BSTR& path, INT* count), (path, count))                                         \
    M(GetChildrenOfFolder, (const BSTR& path, BSTR* xml), (path, xml))                                             \
    M(GetFullOriginalFromKey, (const BSTR& key, BSTR* fullOriginal), (key, fullOriginal))                          \
    M(GetIndividualNodeInfo, (const BSTR& key, tagCaddyInfo* node), (key, node))                                   \
    M(GetNodesForURI,                                                                                              \
      (INT type, const BSTR& key, INT urlStatus, INT location, INT* count, std::vector<tagCaddyInfo>* nodes),      \
      (type, key, urlStatus, location, count, nodes))                                                              \
    M(DoSiteComparison,                                                                                            \
      (const BSTR& baseline, const BSTR& compared, const BSTR& templateDir, const BSTR& outputPath,                \
       const BSTR& homePage),                                                                                      \
      (baseline, compared, templateDir, outputPath, homePage))                                                     \
    M(GenerateTessaroDefectInfo, (const BSTR& url, BSTR* shortDescription, BSTR* longDescription),                 \
      (url, shortDescription, longDescription))                                                                    \
    M(AddFile1, (const BSTR& url), (url))                                                                          \
    M(DeleteFile1, (const BSTR& url, INT* linksRechecked), (url, linksRechecked))                                  \
    M(NewFolder1, (const BSTR& path), (path))                                                                      \
    M(setMoveRenameDelete,                                                                                         \
      (const BSTR& filesOrDirs, const BSTR& newNames, INT* linksAffected, BSTR* affectedFilesXml, BSTR* details),  \
      (filesOrDirs, newNames, linksAffected, affectedFilesXml, details))                                           \
    M(commitAbortMoveRenameDelete, (INT operation, INT leavePlaceHolder, INT deleteSource, INT* linksRechecked),   \
      (operation, leavePlaceHolder, deleteSource, linksRechecked))                                                 \
    M(RecheckLinks, (const BSTR& uris), (uris))                                                                    \
    M(VerifyExternals, (), ())                                                                                     \
    M(ProcessCorviskLinks, (const BSTR& startup), (startup))                                                       \
    M(GetOrphansList, (BSTR * orphans), (orphans))                                                                 \
    M(UpdateOrphansToIgnore, (const BSTR& xml, INT* count), (xml, count))                                          \
    M(EnumWebServices, (BSTR * services), (services))                                                              \
    M(WebServiceQuery, (const BSTR& query, BSTR* answer), (query, answer))                                         \
    M(PersistWebTestinSitemap, (const BSTR& testsXml), (testsXml))                                                 \
    M(GenerateTarnocScanReport, (const BSTR& fileName, INT* state), (fileName, state))                             \
    M(ExportToDB, (), ())                                                                                          \
    M(ExportAfterScans, (BOOL follows), (follows))
KIRVA_REMOTE_INTERFACE(IVantrel, IUnknown, "{EBA2EB50-375B-49A5-B572-DF1E19DEE7CC}", KIRVA_IVANTREL);

// The counts of one scan, as `IFields2::GetSiteCounts` answers them.
struct TSiteCounts
{
    ULONG m_all_files = 0;
    ULONG m_assertions = 0;
    ULONG m_failed_assertions = 0;
    ULONG m_global_assertions = 0;
    ULONG m_failed_global_assertions = 0;
    ULONG m_pages_with_failed_global_Sentrels = 0;
    ULONG m_internal = 0;
    ULONG m_external = 0;
    ULONG m_broken_internal = 0;
    ULONG m_broken_external = 0;
    ULONG m_broken_links = 0;
    ULONG m_broken_anchors = 0;
    ULONG m_pages_with_broken_links = 0;
    ULONG m_pages_with_broken_anchors = 0;
    ULONG m_not_verified = 0;
    ULONG m_pages_with_forms = 0;
    ULONG m_pages_with_frames = 0;
    ULONG m_pages_with_java = 0;
    ULONG m_pages_with_java_script = 0;
    ULONG m_pages_with_vbscript = 0;
    ULONG m_pages_with_activex = 0;
    ULONG m_pages_with_activecontent = 0;
    double m_scan_start_time = 0;  // automation dates (days since 30 December 1899)
    double m_scan_end_time = 0;
    LONGLONG m_size_of_site = 0;
    LONG m_num_levels = 0;
    LONG m_scan_status = 0;
    std::array<char, 260> m_server_type{};  // zero-terminated narrow texts
    std::array<LONG, 46> m_kinds{};         // counts by resource kind
    std::array<char, 260> m_status_string{};
    KIRVA_RECORD(m_all_files, m_assertions, m_failed_assertions, m_global_assertions, m_failed_global_assertions,
                 m_pages_with_failed_global_Sentrels, m_internal, m_external, m_broken_internal, m_broken_external,
                 m_broken_links, m_broken_anchors, m_pages_with_broken_links, m_pages_with_broken_anchors,
                 m_not_verified, m_pages_with_forms, m_pages_with_frames, m_pages_with_java, m_pages_with_java_script,
                 m_pages_with_vbscript, m_pages_with_activex, m_pages_with_activecontent, m_scan_start_time,
                 m_scan_end_time, m_size_of_site, m_num_levels, m_scan_status, m_server_type, m_kinds,
                 m_status_string)
};

// Report columns and rows: field ids 0-27 are the built-in fields, 28-67 the
// meta-tag fields, 68 no field; report types 1-44. Arrays travel in VARIANTs
// (VT_ARRAY of BSTR or I4, lower bound 0). GetSiteCounts fills the caller's record.
#define KIRVA_IFIELDS2(M)                                                                                        \
    M(Fields, (VARIANT * titles, VARIANT* alignments, VARIANT* ids), (titles, alignments, ids))                  \
    M(SelectReport, (INT reportType), (reportType))                                                              \
    M(EnumReset, (const VARIANT& fields), (fields))                                                              \
    M(EnumNext, (VARIANT * row, INT* imageIndex, LONG* itemData), (row, imageIndex, itemData))                   \
    M(NumberOfItemsReported, (INT * count), (count))                                                             \
    M(UpdateCustomFields, (const VARIANT& fields), (fields))                                                     \
    M(RetrieveCustomFields, (VARIANT * fields), (fields))                                                        \
    M(SortAndFilter, (INT sortField, INT filterField, const BSTR& filterValue, LONG flag),                      \
      (sortField, filterField, filterValue, flag))                                                               \
    M(SelectReport2, (INT reportType, INT sortField, INT filterField, const BSTR& filterValue, LONG flag),      \
      (reportType, sortField, filterField, filterValue, flag))                                                   \
    M(GetIDFromFieldTitle, (const BSTR& title, INT* fieldId), (title, fieldId))                                  \
    M(AddCustomField, (const BSTR& title, INT* fieldId), (title, fieldId))                                       \
    M(EnumResetList, (), ())                                                                                     \
    M(GetListFromNextNode, (INT listId, VARIANT* row), (listId, row))                                            \
    M(GetAnchoredListFromNextNode, (INT listId, VARIANT* tags, VARIANT* labels, VARIANT* states, VARIANT* pages), \
      (listId, tags, labels, states, pages))                                                                     \
    M(GetMetaDataListFromNextNode, (VARIANT * names, VARIANT* contents), (names, contents))                     \
    M(EnumResetTo, (const VARIANT& fields, LONG index), (fields, index))                                         \
    M(SearchSortedNodesCollection, (const BSTR& uriKey, LONG* index), (uriKey, index))                           \
    M(GetSiteCounts, (TSiteCounts * counts), (counts))                                                           \
    M(UpdateCustomFields2, (const BSTR& columnInfoXml), (columnInfoXml))                                         \
    M(SelectReport3, (INT reportType, const BSTR& url), (reportType, url))
KIRVA_REMOTE_INTERFACE(IFields2, IUnknown, "{97A59E21-1AC4-4F40-8E8F-B981A5FCCF9E}", KIRVA_IFIELDS2);

// The next rows of the selected report as IFields2::EnumNext gives them, up
// to maxRows in one call (a call across the process boundary costs more than
// building a row): the cells of every row one after another (VT_ARRAY of
// BSTR) and each row's count of cells (VT_ARRAY of I4). S_FALSE when no row
// was left.
#define KIRVA_IFIELDROWS(M) M(EnumNextRows, (LONG maxRows, VARIANT* cells, VARIANT* widths), (maxRows, cells, widths))
KIRVA_REMOTE_INTERFACE(IFieldRows, IUnknown, "{28BBF8DB-61D1-4507-B99D-5924BCAA23CF}", KIRVA_IFIELDROWS);

// A new report client of the engine (its IFields2, which answers IFieldRows
// too): its selection, cursor, row mode and shown columns are its own, apart
// from those of the engine object's IFields2 and of every other client; the
// report data forgets them when it is released.
#define KIRVA_IFIELDCLIENTS(M) M(NewFieldsClient, (IFields2 * *client), (client))
KIRVA_REMOTE_INTERFACE(IFieldClients, IUnknown, "{4D95BBD7-402E-48DA-BB0D-7B5613AF4873}", KIRVA_IFIELDCLIENTS);

namespace engine_identity {
constexpr GUID kAppId = kirva::com::GuidLiteral("{58ADE2BC-4745-4a0c-9D03-43604E186683}");
constexpr CLSID kClassId = kirva::com::GuidLiteral("{FA7F5128-E5B2-4f81-8186-F32AF24B8672}");
constexpr GUID kTypeLibrary = kirva::com::GuidLiteral("{5DEEE38A-DB22-42C3-B549-AD1F5EEA41B8}");
inline constexpr const wchar_t* kProgId = L"Rivodarozu2.KirvaScanner_vt.2";
inline constexpr const wchar_t* kVersionIndependentProgId = L"Rivodarozu2.KirvaScanner_vt";
inline constexpr const wchar_t* kDescription = L"KirvaScanner_vt Class";
inline constexpr const wchar_t* kAppName = L"KIRVAScanTask_vt";
inline constexpr const wchar_t* kExecutableName = L"KIRVAScanTask_vt.exe";
inline constexpr const wchar_t* kTypeLibraryName = L"Rivodarozu2 2.0 Type Library";
}  // namespace engine_identity
