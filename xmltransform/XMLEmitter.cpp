#include "xmltransform/XMLEmitter.h"

#include "common/fileio/AtomicSave.h"
#include "common/fileio/FileIO.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/webio/WebFile.h"
#include "common/webio/WebIO.h"
#include "platform/core/SystemMessage.h"
#include "platform/core/TextConv.h"

#include <cerrno>
#include <cstdio>

using kirva::xml::XmlDocument;

namespace {

// Style sheets named by an http or https address come through the web access.
bool FetchStylesheet(const std::string& url, std::string& body, std::wstring& error)
{
    try {
        if (!CWebIO::isInitialised())
            CWebIO::init(CWebIOSettings{}, 30000, 30000, 30000, 1);
        const std::unique_ptr<CUri> uri = createURIObject(kirva::AnsiToWide(url), L"", false, false, 0);
        CWebFile file;
        HRESULT result = S_OK;
        if (uri && file.readFromWeb(*uri, result, 2, 5, true)) {
            body.assign(reinterpret_cast<const char*>(file.data()), file.size());
            return true;
        }
        error = L"The style sheet could not be downloaded from " + kirva::AnsiToWide(url);
    } catch (const std::exception& e) {
        error = L"The style sheet could not be downloaded from " + kirva::AnsiToWide(url) + L": " +
                kirva::AnsiToWide(e.what());
    }
    return false;
}

// The location a VARIANT names (a path or an address).
bool LocationOf(const VARIANT& file, std::wstring& location) { return VariantToText(file, location); }

}  // namespace

CXMLEmitter::CXMLEmitter()
{
    if (FAILED(CreateXMLObjects()))
        CKirvaRunTime::Error(L"XMLEmitter() - Unable to create XML objects.");
}

HRESULT CXMLEmitter::CreateXMLObjects()
{
    try {
        m_xslDocument = std::make_unique<XmlDocument>();
        m_xmlDocument = std::make_unique<XmlDocument>();
        m_haveTemplate = true;
        m_xslDocument->setFetcher(&FetchStylesheet);
        return S_OK;
    } catch (const std::bad_alloc&) {
        m_xslDocument.reset();
        m_xmlDocument.reset();
        m_haveTemplate = false;
        return DumpComError(E_OUTOFMEMORY, L"XMLEmitter", L"");
    }
}

void CXMLEmitter::ResetProcessor()
{
    m_stylesheet.reset();
    m_processor.reset();
}

HRESULT CXMLEmitter::InterfaceSupportsErrorInfo(REFIID iid) { return iid == IXMLEmitter::iid ? S_OK : S_FALSE; }

HRESULT CXMLEmitter::LoadXMLFile(const VARIANT& file)
{
    try {
        std::wstring location;
        if (!m_xmlDocument)
            return E_FAIL;
        if (!LocationOf(file, location))
            return DumpComError(E_INVALIDARG, L"CXMLEmitter::LoadXMLFile", L"The file argument is not a text.");
        return m_xmlDocument->load(location) ? S_OK : DumpParseError(*m_xmlDocument);
    } catch (...) {
        CKirvaRunTime::Error(L"CXMLEmitter::LoadXMLFile() - Unknown exception thrown.");
        return E_FAIL;
    }
}

HRESULT CXMLEmitter::LoadXMLData(const BSTR& data)
{
    try {
        if (!m_xmlDocument)
            return E_FAIL;
        return m_xmlDocument->loadXml(data) ? S_OK : DumpParseError(*m_xmlDocument);
    } catch (...) {
        CKirvaRunTime::Error(L"CXMLEmitter::LoadXMLData() - Unknown exception thrown.");
        return E_FAIL;
    }
}

HRESULT CXMLEmitter::LoadXSLFile(const VARIANT& file)
{
    try {
        std::wstring location;
        if (!LocationOf(file, location)) {
            ResetProcessor();
            return DumpComError(E_INVALIDARG, L"CXMLEmitter::LoadXSLFile", L"The file argument is not a text.");
        }
        return LoadStylesheet(&location, nullptr);
    } catch (...) {
        CKirvaRunTime::Error(L"CXMLEmitter::LoadXSLFile() - Unknown exception thrown.");
        return E_FAIL;
    }
}

HRESULT CXMLEmitter::LoadXSLData(const BSTR& data)
{
    try {
        return LoadStylesheet(nullptr, &data);
    } catch (...) {
        CKirvaRunTime::Error(L"CXMLEmitter::LoadXSLData() - Unknown exception thrown.");
        return E_FAIL;
    }
}

HRESULT CXMLEmitter::LoadStylesheet(const std::wstring* location, const std::wstring* text)
{
    ResetProcessor();
    if (!m_xslDocument || !m_haveTemplate)
        return E_FAIL;
    const bool loaded = location ? m_xslDocument->load(*location) : m_xslDocument->loadXml(*text);
    if (!loaded)
        return DumpParseError(*m_xslDocument);
    return CompileStylesheet();
}

// Gives the style sheet to the template and makes a new processor from it.
HRESULT CXMLEmitter::CompileStylesheet()
{
    std::wstring error;
    m_stylesheet = kirva::xml::XslStylesheet::Compile(*m_xslDocument, error);
    if (!m_stylesheet)
        return DumpComError(E_FAIL, L"XSLTemplate", error);
    m_processor = std::make_unique<kirva::xml::XslProcessor>(m_stylesheet);
    return m_processor ? S_OK : E_FAIL;
}

HRESULT CXMLEmitter::AddXSLParameter(const BSTR& name, const VARIANT& value)
{
    if (!m_processor)
        return E_FAIL;
    if (const auto* b = value.get<bool>())
        m_processor->addParameter(name, *b);
    else if (const auto* i = value.get<LONG>())
        m_processor->addParameter(name, static_cast<double>(*i));
    else if (const auto* l = value.get<LONGLONG>())
        m_processor->addParameter(name, static_cast<double>(*l));
    else if (const auto* d = value.get<double>())
        m_processor->addParameter(name, *d);
    else if (const auto* s = value.get<BSTR>())
        m_processor->addParameter(name, *s);
    else if (value.vt() == VT_EMPTY)
        m_processor->removeParameter(name);
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CXMLEmitter::RemoveXSLParameter(const BSTR& name) { return AddXSLParameter(name, VARIANT{}); }

HRESULT CXMLEmitter::GetXML(BSTR* xml)
{
    if (!m_xmlDocument || !xml)
        return E_FAIL;
    *xml = m_xmlDocument->xml();
    return S_OK;
}

HRESULT CXMLEmitter::GetXSL(BSTR* xsl)
{
    if (!m_xslDocument || !xsl)
        return E_FAIL;
    *xsl = m_xslDocument->xml();
    return S_OK;
}

HRESULT CXMLEmitter::Transform(VARIANT* output)
{
    try {
        if (!m_xmlDocument || !m_haveTemplate || !m_processor || !output)
            return E_FAIL;
        m_processor->setInput(m_xmlDocument.get());
        if (!m_processor->transform())
            return E_FAIL;
        *output = BSTR(m_processor->output());
        return S_OK;
    } catch (...) {
        CKirvaRunTime::Error(L"CXMLEmitter::Transform() - Unknown exception thrown.");
        return E_FAIL;
    }
}

HRESULT CXMLEmitter::TransformToBuffer(VARIANT* buffer) { return Transform(buffer); }

HRESULT CXMLEmitter::TransformToFile(const BSTR& file)
{
    VARIANT output;
    if (const HRESULT hr = Transform(&output); FAILED(hr))
        return hr;
    return GenerateWarvelHTMLReportWithGraph(output, kirva::WideToAnsi(file));
}

HRESULT CXMLEmitter::GenerateReport(BSTR* xmlData, BSTR* xslFileName, VARIANT* outputHtml, LONG)
{
    return GenerateHTMLReport(xmlData, xslFileName, outputHtml);
}

HRESULT CXMLEmitter::GenerateHTMLReport(BSTR* xmlData, BSTR* xslFileName, VARIANT* outputHtml)
{
    if (!xmlData || !xslFileName) {
        CKirvaRunTime::Warning(1, L"CXMLEmitter::GenerateHTMLReport invalid argument to routine.");
        return E_INVALIDARG;
    }
    try {
        ResetProcessor();
        if (!m_xmlDocument || !m_xslDocument || !m_haveTemplate || !outputHtml)
            return E_FAIL;
        if (!m_xmlDocument->loadXml(*xmlData))
            return DumpParseError(*m_xmlDocument);
        if (!m_xslDocument->load(*xslFileName))
            return DumpParseError(*m_xslDocument);
        if (const HRESULT hr = CompileStylesheet(); FAILED(hr))
            return hr;
        return Transform(outputHtml);
    } catch (...) {
        CKirvaRunTime::Error(L"CXMLEmitter::GenerateHTMLReport - Unknown exception thrown.");
        return E_FAIL;
    }
}

HRESULT CXMLEmitter::GenerateReportToFile(BSTR* xmlData, BSTR* xslFileName, BSTR* htmlFileName, LONG graphType)
{
    VARIANT output;
    HRESULT hr = GenerateReport(xmlData, xslFileName, &output, graphType);
    if (FAILED(hr)) {
        CKirvaRunTime::Error(L"CXMLEmitter::GenerateReportToFile GenerateReport failed with hr=%xH", hr);
        return hr;
    }
    if (!htmlFileName)
        return E_INVALIDARG;
    hr = GenerateWarvelHTMLReportWithGraph(output, kirva::WideToAnsi(*htmlFileName));
    if (FAILED(hr))
        CKirvaRunTime::Error(L"CXMLEmitter::GenerateReportToFile SaveToFile failed with hr=%xH", hr);
    return hr;
}

HRESULT CXMLEmitter::GenerateWarvelHTMLReportWithGraph(const VARIANT& output, const std::string& fileName)
{
    std::wstring html;
    VariantToText(output, html);
    std::wstring escaped;
    escaped.reserve(html.size());
    for (wchar_t c : html) {
        if (c == L'\u00A0')
            escaped += L"&nbsp;";
        else
            escaped += c;
    }
    const std::string bytes = kirva::WideToAnsi(escaped);
    CKirvaRunTime::Trace(1, L"CXMLEmitter::GenerateWarvelHTMLReportWithGraph output html len=%d",
                         static_cast<int>(bytes.size()));
    // The report replaces an older one only when it was written whole.
    bool opened = false;
    std::size_t written = 0;
    CFileIO file;
    file.setCreationMode(0666);  // report pages are meant to be served
    const bool saved = SaveFileAtomically(file, kirva::AnsiToWide(fileName).c_str(), [&](base_transform_io& io) {
        opened = true;
        written = bytes.empty() ? 0 : io.fwrite_(bytes.data(), 1, bytes.size());
        return written == bytes.size();
    });
    if (saved)
        return S_OK;
    const int error = errno;  // the caller says why: a full disk fails a report set
    if (!opened)
        CKirvaRunTime::Error(L"CXMLEmitter::GenerateWarvelHTMLReportWithGraph - Unable to create output HTML file '%S'",
                             fileName.c_str());
    else
        CKirvaRunTime::Error(L"CXMLEmitter::GenerateWarvelHTMLReportWithGraph - error writing %d elements of size %d "
                             L"to HTML file '%S', only %d elements written",
                             static_cast<int>(bytes.size()), 1, fileName.c_str(), static_cast<int>(written));
    return HRESULT_FROM_ERRNO(error);
}

HRESULT CXMLEmitter::DumpParseError(const XmlDocument& document)
{
    const auto& error = document.parseError();
    CKirvaRunTime::WriteText(kirva::log::ERROR, kirva::log::CAT_ALL,
                             L"CXMLEmitter Parsing Error\nLine: " + std::to_wstring(error.line) + L"\nReason: " +
                                 error.reason);
    return E_FAIL;
}

HRESULT CXMLEmitter::DumpComError(HRESULT code, const std::wstring& source, const std::wstring& description)
{
    std::wstring meaning;
    kirva::SystemMessageText(static_cast<DWORD>(code), meaning);
    wchar_t codeText[32];
    std::swprintf(codeText, std::size(codeText), L"Code = %08lx\n", static_cast<unsigned long>(static_cast<DWORD>(code)));
    CKirvaRunTime::WriteText(kirva::log::ERROR, kirva::log::CAT_ALL,
                             codeText + (L"Code meaning = " + meaning + L"\n") + L"Source = " + source + L"\n" +
                                 L"Description = " + description + L"\n");
    return E_FAIL;
}
