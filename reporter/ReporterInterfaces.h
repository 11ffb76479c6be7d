// The report generator's COM identity and interface: report types, their
// columns and rows read from a scanning object (the scanner adaptor), custom
// reports, and the report output (HTML pages, XML, the event log).
#pragma once

#include "platform/com/Interface.h"

// Operations after the seven of IDispatch, in their order. Optional texts are
// null when absent.
#define KIRVA_IREPORTER(M)                                                                                       \
    M(Fields, (VARIANT * titles, VARIANT* alignments, VARIANT* required), (titles, alignments, required))        \
    M(SelectReport, (INT reportType), (reportType))                                                              \
    M(EnumReset, (), ())                                                                                         \
    M(EnumNext, (VARIANT * row, INT* imageIndex, LONG* itemData), (row, imageIndex, itemData))                   \
    M(SetScanningObject, (IUnknown * scanningObject), (scanningObject))                                          \
    M(CustomizeReport, (), ())                                                                                   \
    M(ReleaseScanningObject, (), ())                                                                             \
    M(get_Title, (BSTR * title), (title))                                                                        \
    M(MoveColumn, (INT source, INT target), (source, target))                                                    \
    M(DeleteColumn, (INT fieldId), (fieldId))                                                                    \
    M(AddColumn, (INT fieldId), (fieldId))                                                                       \
    M(GetColumnIDFromPos, (INT position, INT* fieldId), (position, fieldId))                                     \
    M(ResetFields, (), ())                                                                                       \
    M(IsFieldRequired, (INT fieldId, INT* flag), (fieldId, flag))                                                \
    M(IsFieldSelected, (INT fieldId, INT* flag), (fieldId, flag))                                                \
    M(IsFieldHidden, (INT fieldId, INT* flag), (fieldId, flag))                                                  \
    M(get_ReportType, (INT * reportType), (reportType))                                                          \
    M(ManageCustomReports, (), ())                                                                               \
    M(GenerateHTMLReports, (INT method, BSTR* templatePath, BSTR* rootFile), (method, templatePath, rootFile))   \
    M(NumberOfItemsInReport, (INT * count), (count))                                                             \
    M(DoSiteComparison, (IUnknown * siteOne, IUnknown* siteTwo, IUnknown** inOut), (siteOne, siteTwo, inOut))   \
    M(CanReport, (INT dynamic, INT* canReport), (dynamic, canReport))                                            \
    M(DoWarvelReport, (const BSTR& templatePath, const BSTR& target, const BSTR& imagesUrl, LONG* pagesWithErrors), \
      (templatePath, target, imagesUrl, pagesWithErrors))                                                        \
    M(SortAndFilter, (INT sortPosition, INT filterPosition, const BSTR& filterValue, LONG flag),                \
      (sortPosition, filterPosition, filterValue, flag))                                                         \
    M(SelectReport2, (INT reportType, INT sortField, INT filterField, const BSTR& filterValue, LONG flag),      \
      (reportType, sortField, filterField, filterValue, flag))                                                   \
    M(DumpReportDataToXML, (const BSTR& fileName, INT reportType, const wchar_t* headers),                      \
      (fileName, reportType, headers))                                                                           \
    M(SetColumnsForDBTables, (), ())                                                                             \
    M(GetListFromNextNode, (INT listId, VARIANT* list), (listId, list))                                          \
    M(EnumResetList, (), ())                                                                                     \
    M(GetAnchoredListFromNextNode, (INT listId, VARIANT* tags, VARIANT* labels, VARIANT* states, VARIANT* pages), \
      (listId, tags, labels, states, pages))                                                                     \
    M(GetMetaDataListFromNextNode, (VARIANT * names, VARIANT* contents), (names, contents))                     \
    M(EnumResetTo, (LONG index), (index))                                                                        \
    M(DumpSitePropertiesToXML, (const BSTR& fileName, const wchar_t* headers), (fileName, headers))             \
    M(SearchReport, (const BSTR& uriKey, LONG* index), (uriKey, index))                                          \
    M(GetColumns, (BSTR * columnInfoXml), (columnInfoXml))                                                       \
    M(DumpReportDataToXMLBuffer, (BSTR * xml, INT reportType), (xml, reportType))                                \
    M(DumpSitePropertiesToXMLBuffer, (BSTR * xml), (xml))                                                        \
    M(SelectReport3, (INT reportType, const BSTR& url), (reportType, url))                                       \
    M(DumpReportDataToXMLBuffer2, (BSTR * xml, INT reportType, const BSTR& url), (xml, reportType, url))        \
    M(WriteEventLog, (), ())
KIRVA_REMOTE_INTERFACE(IReporter, IDispatch, "{F7114A69-A022-4CE0-9B2E-3E3C056F6DA5}", KIRVA_IREPORTER);

namespace reporter_identity {
constexpr CLSID kClassId = kirva::com::GuidLiteral("{8AC5619E-12C1-41A5-A8ED-2263765D8E46}");
constexpr GUID kTypeLib = kirva::com::GuidLiteral("{9AE6CE3A-170B-47A5-9F6B-57F66255FD21}");
inline constexpr const wchar_t* kProgId = L"KirvaReporter.Reporter.1";
inline constexpr const wchar_t* kVersionIndependentProgId = L"KirvaReporter.Reporter";
inline constexpr const wchar_t* kDescription = L"Reporter Class";
}  // namespace reporter_identity
