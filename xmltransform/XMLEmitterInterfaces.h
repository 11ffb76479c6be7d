// The XML report transformer's COM identity and interface, as the report
// generator compiles against it: load an XML document and an XSL style sheet
// (from a file, an address or text), set style-sheet parameters, and transform
// into a buffer or a file.
#pragma once

#include "platform/com/Interface.h"

// Operations after the seven of IDispatch, in their order (dispatch ids 0-11).
#define KIRVA_IXMLEMITTER(M)                                                                          \
    M(GenerateReport, (BSTR * xmlData, BSTR* xslFileName, VARIANT* outputHtml, LONG graphType),      \
      (xmlData, xslFileName, outputHtml, graphType))                                                  \
    M(GenerateReportToFile, (BSTR * xmlData, BSTR* xslFileName, BSTR* htmlFileName, LONG graphType), \
      (xmlData, xslFileName, htmlFileName, graphType))                                                \
    M(LoadXMLFile, (const VARIANT& file), (file))                                                     \
    M(LoadXMLData, (const BSTR& data), (data))                                                        \
    M(LoadXSLFile, (const VARIANT& file), (file))                                                     \
    M(LoadXSLData, (const BSTR& data), (data))                                                        \
    M(AddXSLParameter, (const BSTR& name, const VARIANT& value), (name, value))                       \
    M(RemoveXSLParameter, (const BSTR& name), (name))                                                 \
    M(GetXML, (BSTR * xml), (xml))                                                                    \
    M(GetXSL, (BSTR * xsl), (xsl))                                                                    \
    M(TransformToFile, (const BSTR& file), (file))                                                    \
    M(TransformToBuffer, (VARIANT * buffer), (buffer))
KIRVA_REMOTE_INTERFACE(IXMLEmitter, IDispatch, "{4BC78B1B-46F2-4504-AA0E-746970CD551A}", KIRVA_IXMLEMITTER);

namespace xmlemitter_identity {
constexpr CLSID kClassId = kirva::com::GuidLiteral("{104567D4-0F91-41BB-862E-E2E878529C94}");
constexpr GUID kTypeLib = kirva::com::GuidLiteral("{4D87BD78-2359-4429-B1F4-0302300A699B}");
inline constexpr const wchar_t* kProgId = L"XMLEmitter.XMLEmitter.1";
inline constexpr const wchar_t* kVersionIndependentProgId = L"XMLEmitter.XMLEmitter";
}  // namespace xmlemitter_identity
