#include "platform/xml/Xml.h"

#include "platform/core/TextConv.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <cwctype>

namespace kirva::xml {
namespace {

// Network off, no entity substitution (so no external entity is read), no DTD
// loading; the parser's messages are kept, not printed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2 and libxslt report through process-wide callbacks: each thread
// collects what its own current operation reported.
thread_local std::string t_messages;

void CollectMessage(void*, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0)
        t_messages.append(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

xsltSecurityPrefsPtr SecurityPrefs()
{
    static xsltSecurityPrefsPtr prefs = [] {
        xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
        for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(p, option, xsltSecurityForbid);
        // Also for the documents a style sheet imports while it is compiled.
        xsltSetDefaultSecurityPrefs(p);
        xsltSetGenericErrorFunc(nullptr, &CollectMessage);
        return p;
    }();
    return prefs;
}

// Starts collecting the messages of one operation on this thread.
void BeginMessages()
{
    SecurityPrefs();
    t_messages.clear();
    xmlSetGenericErrorFunc(nullptr, &CollectMessage);
}

std::wstring TakeMessages()
{
    while (!t_messages.empty() && (t_messages.back() == '\n' || t_messages.back() == ' '))
        t_messages.pop_back();
    std::wstring text = AnsiToWide(t_messages);
    t_messages.clear();
    return text;
}

bool StartsWithNoCase(const std::wstring& text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (static_cast<wchar_t>(std::towlower(text[i])) != prefix[i])
            return false;
    return true;
}

std::string NumberText(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace

void XmlDocument::Free::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

// Keeps a parsed document, or the reason the parser gave for failing.
bool XmlDocument::parsed(_xmlParserCtxt* context, _xmlDoc* doc, const std::wstring& location)
{
    if (doc) {
        m_doc.reset(doc);
        m_error = {};
    } else {
        const xmlError* error = xmlCtxtGetLastError(context);
        std::wstring reason = error && error->message ? AnsiToWide(error->message) : TakeMessages();
        while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L' '))
            reason.pop_back();
        if (reason.empty())
            reason = L"The document could not be read: " + location;
        m_error = {error ? error->line : 0, reason};
    }
    xmlFreeParserCtxt(context);
    t_messages.clear();
    return doc != nullptr;
}

bool XmlDocument::loadXml(const std::wstring& text)
{
    BeginMessages();
    const std::string utf8 = WideToUtf8(text);
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        m_error = {0, L"Out of memory."};
        return false;
    }
    return parsed(context,
                  xmlCtxtReadMemory(context, utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", kParseOptions),
                  L"the text");
}

bool XmlDocument::loadBytes(std::string_view bytes)
{
    BeginMessages();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        m_error = {0, L"Out of memory."};
        return false;
    }
    return parsed(context,
                  xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                    kParseOptions),
                  L"the text");
}

bool XmlDocument::load(const std::wstring& location)
{
    BeginMessages();
    std::string body;
    std::string base;
    std::string path;
    if (StartsWithNoCase(location, L"http://") || StartsWithNoCase(location, L"https://")) {
        std::wstring error;
        if (!m_fetcher) {
            m_error = {0, L"Documents cannot be loaded from an address here: " + location};
            return false;
        }
        if (!m_fetcher(WideToUtf8(location), body, error)) {
            m_error = {0, error.empty() ? L"The document could not be downloaded: " + location : error};
            return false;
        }
        base = WideToUtf8(location);
    } else if (StartsWithNoCase(location, L"file://")) {
        // file:///home/a/x.xsl and file://localhost/home/a/x.xsl name /home/a/x.xsl.
        std::wstring rest = location.substr(7);
        if (StartsWithNoCase(rest, L"localhost/"))
            rest = rest.substr(9);
        path = WideToUtf8(rest);
    } else {
        path = WideToUtf8(location);
    }

    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        m_error = {0, L"Out of memory."};
        return false;
    }
    return parsed(context,
                  path.empty() ? xmlCtxtReadMemory(context, body.data(), static_cast<int>(body.size()), base.c_str(),
                                                   nullptr, kParseOptions)
                               : xmlCtxtReadFile(context, path.c_str(), nullptr, kParseOptions),
                  location);
}

std::wstring XmlDocument::xml() const
{
    if (!m_doc)
        return {};
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(m_doc.get(), &text, &size, "UTF-8");
    std::wstring result = text ? AnsiToWide(std::string_view(reinterpret_cast<const char*>(text), size)) : L"";
    xmlFree(text);
    return result;
}

std::shared_ptr<XslStylesheet> XslStylesheet::Compile(const XmlDocument& document, std::wstring& error)
{
    error.clear();
    if (document.empty()) {
        error = L"No style sheet is loaded.";
        return nullptr;
    }
    BeginMessages();
    // The compiled sheet owns its document: it gets a copy, so the caller's
    // document stays as it is.
    xmlDocPtr copy = xmlCopyDoc(document.get(), 1);
    xsltStylesheetPtr sheet = copy ? xsltParseStylesheetDoc(copy) : nullptr;
    if (sheet && sheet->errors > 0) {
        xsltFreeStylesheet(sheet);
        sheet = nullptr;
        copy = nullptr;
    }
    if (!sheet) {
        if (copy)
            xmlFreeDoc(copy);
        error = TakeMessages();
        if (error.empty())
            error = L"The document is not a valid style sheet.";
        return nullptr;
    }
    t_messages.clear();
    return std::shared_ptr<XslStylesheet>(new XslStylesheet(sheet));
}

XslStylesheet::~XslStylesheet() { xsltFreeStylesheet(m_sheet); }

bool XslProcessor::transform()
{
    m_output.clear();
    m_error.clear();
    if (!m_input || m_input->empty() || !m_stylesheet) {
        m_error = L"Nothing to transform.";
        return false;
    }
    BeginMessages();
    xsltStylesheetPtr sheet = m_stylesheet->get();
    xsltTransformContextPtr context = xsltNewTransformContext(sheet, m_input->get());
    if (!context) {
        m_error = L"Out of memory.";
        return false;
    }
    xsltSetCtxtSecurityPrefs(SecurityPrefs(), context);
    for (const auto& [name, value] : m_parameters) {
        const std::string key = WideToUtf8(name);
        const auto* k = reinterpret_cast<const xmlChar*>(key.c_str());
        if (const auto* text = std::get_if<std::wstring>(&value)) {
            const std::string v = WideToUtf8(*text);
            xsltQuoteOneUserParam(context, k, reinterpret_cast<const xmlChar*>(v.c_str()));
        } else {
            const std::string expression = std::holds_alternative<bool>(value)
                                               ? (std::get<bool>(value) ? "true()" : "false()")
                                               : NumberText(std::get<double>(value));
            xsltEvalOneUserParam(context, k, reinterpret_cast<const xmlChar*>(expression.c_str()));
        }
    }
    xmlDocPtr result = xsltApplyStylesheetUser(sheet, m_input->get(), nullptr, nullptr, nullptr, context);
    const bool failed = !result || context->state == XSLT_STATE_ERROR || context->state == XSLT_STATE_STOPPED;
    xsltFreeTransformContext(context);
    if (!failed) {
        // The result as characters, whatever encoding the sheet's output declares.
        xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(xmlFindCharEncodingHandler("UTF-8"));
        if (buffer && xsltSaveResultTo(buffer, result, sheet) >= 0 && xmlOutputBufferFlush(buffer) >= 0) {
            // With an encoder the encoded bytes collect in conv.
            xmlBufPtr bytes = buffer->conv ? buffer->conv : buffer->buffer;
            m_output = AnsiToWide(std::string_view(reinterpret_cast<const char*>(xmlBufContent(bytes)), xmlBufUse(bytes)));
        }
        if (buffer)
            xmlOutputBufferClose(buffer);
    }
    xmlFreeDoc(result);
    if (failed) {
        m_error = TakeMessages();
        if (m_error.empty())
            m_error = L"The transformation failed.";
        return false;
    }
    t_messages.clear();
    return true;
}

}  // namespace kirva::xml
