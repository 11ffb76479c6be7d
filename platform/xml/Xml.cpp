#include "platform/xml/Xml.h"

#include "platform/core/TextConv.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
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

// A document with a fatal error is refused whatever follows, and libxml2
// copies the text around each error it raises (a comment of many "--" once
// per pair): past the first few the parser stops reading.
constexpr int kFatalErrorsRead = 8;
constexpr int kMessagesKept = 8;
// libxml2 compares each attribute of an element with all before it: beyond
// this many the document is refused before it is parsed.
constexpr std::size_t kMaxAttributesPerElement = 1024;

thread_local int t_fatalErrors = 0;
thread_local int t_messageCount = 0;

void KeepError(void* userData, xmlErrorPtr error)
{
    if (!error)
        return;
    if (error->message && t_messageCount++ < kMessagesKept)
        t_messages += error->message;
    auto* context = static_cast<xmlParserCtxtPtr>(userData);
    if (error->level == XML_ERR_FATAL && ++t_fatalErrors >= kFatalErrorsRead && context) {
        // As the parser halts itself, but its input stays in place: the
        // parser may be in the middle of it.
        context->disableSAX = 1;
        context->instate = XML_PARSER_EOF;
    }
}

// A parser context whose errors go to KeepError.
xmlParserCtxtPtr NewContext()
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return nullptr;
    t_fatalErrors = 0;
    t_messageCount = 0;
    context->sax->serror = &KeepError;
    return context;
}

std::string_view::size_type SkipPast(std::string_view text, std::string_view::size_type from, std::string_view end)
{
    const auto at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

// The offset of the first element with too many attributes, or npos. A
// plain reading of the markup (comments, sections, instructions and quoted
// values skipped) that only counts the attributes of each start tag.
std::string_view::size_type TooManyAttributes(std::string_view text)
{
    std::string_view::size_type at = text.find('<');
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        std::string_view::size_type next;
        if (rest.starts_with("<!--")) {
            next = SkipPast(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            next = SkipPast(text, at + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            next = SkipPast(text, at + 2, "?>");
        } else {
            // A tag or a declaration: up to the '>' outside quotes.
            const bool startTag = rest.size() > 1 && rest[1] != '!' && rest[1] != '/';
            std::size_t attributes = 0;
            next = at + 1;
            while (next < text.size() && text[next] != '>' && text[next] != '<') {
                const char c = text[next++];
                if (c == '"' || c == '\'') {
                    const auto close = text.find(c, next);
                    next = close == std::string_view::npos ? text.size() : close + 1;
                } else if (c == '=' && startTag && ++attributes > kMaxAttributesPerElement) {
                    return at;
                }
            }
        }
        at = text.find('<', next);
    }
    return std::string_view::npos;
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

bool XmlDocument::refusedBeforeParsing(std::string_view bytes)
{
    const auto at = TooManyAttributes(bytes);
    if (at == std::string_view::npos)
        return false;
    m_doc.reset();
    const long line = 1 + static_cast<long>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    m_error = {line, L"Too many attributes in one element (more than " + std::to_wstring(kMaxAttributesPerElement) + L")."};
    return true;
}

bool XmlDocument::loadXml(const std::wstring& text)
{
    BeginMessages();
    const std::string utf8 = WideToUtf8(text);
    if (refusedBeforeParsing(utf8))
        return false;
    xmlParserCtxtPtr context = NewContext();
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
    if (refusedBeforeParsing(bytes))
        return false;
    xmlParserCtxtPtr context = NewContext();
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

    if (path.empty() && refusedBeforeParsing(body))
        return false;
    xmlParserCtxtPtr context = NewContext();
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
