// The XML report transformer object: one XML document, one style sheet with
// its compiled form and processor. Not locked: one object serves one thread at
// a time.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/xml/Xml.h"
#include "xmltransform/XMLEmitterInterfaces.h"

#include <memory>
#include <string>

class CXMLEmitter final : public kirva::com::ComObject<kirva::com::NoLateBinding<IXMLEmitter>, ISupportErrorInfo>
{
public:
    CXMLEmitter();

    HRESULT GenerateReport(BSTR* xmlData, BSTR* xslFileName, VARIANT* outputHtml, LONG graphType) override;
    HRESULT GenerateReportToFile(BSTR* xmlData, BSTR* xslFileName, BSTR* htmlFileName, LONG graphType) override;
    HRESULT LoadXMLFile(const VARIANT& file) override;
    HRESULT LoadXMLData(const BSTR& data) override;
    HRESULT LoadXSLFile(const VARIANT& file) override;
    HRESULT LoadXSLData(const BSTR& data) override;
    HRESULT AddXSLParameter(const BSTR& name, const VARIANT& value) override;
    HRESULT RemoveXSLParameter(const BSTR& name) override;
    HRESULT GetXML(BSTR* xml) override;
    HRESULT GetXSL(BSTR* xsl) override;
    HRESULT TransformToFile(const BSTR& file) override;
    HRESULT TransformToBuffer(VARIANT* buffer) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

private:
    HRESULT CreateXMLObjects();
    void ResetProcessor();
    // Loads the style sheet (from a location or from text), compiles it and
    // makes a new processor.
    HRESULT LoadStylesheet(const std::wstring* location, const std::wstring* text);
    HRESULT CompileStylesheet();
    HRESULT Transform(VARIANT* output);
    HRESULT GenerateHTMLReport(BSTR* xmlData, BSTR* xslFileName, VARIANT* outputHtml);
    HRESULT GenerateWarvelHTMLReportWithGraph(const VARIANT& output, const std::string& fileName);
    static HRESULT DumpParseError(const kirva::xml::XmlDocument& document);
    static HRESULT DumpComError(HRESULT code, const std::wstring& source, const std::wstring& description);

    std::unique_ptr<kirva::xml::XmlDocument> m_xslDocument;
    std::unique_ptr<kirva::xml::XmlDocument> m_xmlDocument;
    bool m_haveTemplate = false;  // the template object (holds the compiled sheet)
    std::shared_ptr<kirva::xml::XslStylesheet> m_stylesheet;
    std::unique_ptr<kirva::xml::XslProcessor> m_processor;
};
