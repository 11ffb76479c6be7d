// XML documents as fetched (policy files, report data) and XSL style sheets:
// the input parsed as a document and written back, its namespaces listed,
// then compiled as a style sheet and run over a small report document and
// over itself.
#include "fuzz/FuzzSupport.h"
#include "platform/xml/Xml.h"
#include "platform/xml/XmlXPath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kirva::xml;
    static const XmlDocument* report = [] {
        auto* document = new XmlDocument;
        document->loadXml(L"<report title=\"Site\"><row id=\"1\"><uri>http://127.0.0.1/</uri><status>200</status></row>"
                          L"<row id=\"2\"><uri>/a b</uri><status>404</status></row></report>");
        return document;
    }();
    XmlDocument document;
    if (!document.loadBytes(kirva::fuzz::Bytes(data, size)))
        return 0;
    document.xml();
    DeclaredNamespaces(document);
    std::wstring error;
    const std::shared_ptr<XslStylesheet> sheet = XslStylesheet::Compile(document, error);
    if (!sheet)
        return 0;
    for (const XmlDocument* input : {report, static_cast<const XmlDocument*>(&document)}) {
        XslProcessor processor(sheet);
        processor.addParameter(L"title", std::wstring(L"Kirva"));
        processor.addParameter(L"limit", 3.0);
        processor.setInput(input);
        processor.transform();
    }
    return 0;
}
