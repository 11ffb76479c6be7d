// XML documents and XSL transformations (the DOM document, the compiled style
// sheet and its processor) on libxml2 and libxslt. Documents are parsed with
// the network off, without external entities or DTD loading; a style sheet may
// read local files (imports, document()) but never write files, create folders
// or reach the network.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

struct _xmlDoc;
struct _xmlParserCtxt;
struct _xsltStylesheet;

namespace kirva::xml {

// Why the last load of a document failed: the line (0 when unknown) and the
// parser's reason.
struct ParseError
{
    long line = 0;
    std::wstring reason;
};

// Reads the body of an http or https address into `body`; false with `error`
// set when it cannot. Set by programs that allow documents by address.
using UrlFetcher = std::function<bool(const std::string& url, std::string& body, std::wstring& error)>;

class XmlDocument
{
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // A text given as characters: any encoding its declaration names is ignored.
    bool loadXml(const std::wstring& text);
    // Bytes as received: the encoding comes from a byte-order mark or the
    // declaration, UTF-8 otherwise.
    bool loadBytes(std::string_view bytes);
    // A local path, a file: URI or (with a fetcher) an http/https address.
    bool load(const std::wstring& location);
    void setFetcher(UrlFetcher fetcher) { m_fetcher = std::move(fetcher); }

    bool empty() const { return !m_doc; }
    void clear() { m_doc.reset(); }
    const ParseError& parseError() const { return m_error; }
    // The document as text; empty when nothing is loaded.
    std::wstring xml() const;
    _xmlDoc* get() const { return m_doc.get(); }

private:
    struct Free
    {
        void operator()(_xmlDoc* doc) const;
    };
    bool parsed(_xmlParserCtxt* context, _xmlDoc* doc, const std::wstring& location);
    // True, with the reason kept, for a text no parser should be given.
    bool refusedBeforeParsing(std::string_view bytes);

    std::unique_ptr<_xmlDoc, Free> m_doc;
    ParseError m_error;
    UrlFetcher m_fetcher;
};

// A style-sheet parameter: a text, a number or a truth value.
using XslValue = std::variant<std::wstring, double, bool>;

class XslStylesheet;

// Runs one compiled style sheet over an input document with its parameters.
class XslProcessor
{
public:
    explicit XslProcessor(std::shared_ptr<XslStylesheet> stylesheet) : m_stylesheet(std::move(stylesheet)) {}

    void addParameter(const std::wstring& name, const XslValue& value) { m_parameters[name] = value; }
    void removeParameter(const std::wstring& name) { m_parameters.erase(name); }
    // The document must outlive transform().
    void setInput(const XmlDocument* input) { m_input = input; }
    // False when the input is missing or the transformation fails (the reason in error()).
    bool transform();
    const std::wstring& output() const { return m_output; }
    const std::wstring& error() const { return m_error; }

private:
    std::shared_ptr<XslStylesheet> m_stylesheet;
    std::map<std::wstring, XslValue> m_parameters;
    const XmlDocument* m_input = nullptr;
    std::wstring m_output;
    std::wstring m_error;
};

// A style sheet compiled from a document (the template).
class XslStylesheet
{
public:
    // Null, with the compiler's messages in `error`, when the document is no
    // valid style sheet.
    static std::shared_ptr<XslStylesheet> Compile(const XmlDocument& document, std::wstring& error);
    ~XslStylesheet();
    XslStylesheet(const XslStylesheet&) = delete;
    XslStylesheet& operator=(const XslStylesheet&) = delete;
    _xsltStylesheet* get() const { return m_sheet; }

private:
    explicit XslStylesheet(_xsltStylesheet* sheet) : m_sheet(sheet) {}
    _xsltStylesheet* m_sheet;
};

}  // namespace kirva::xml
