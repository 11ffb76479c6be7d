// Word documents as the link harvester reads them: the compound file's
// summary information checked for the document's security, then the link
// lister's run (the document's text, its hyperlink fields, the output file).
#include "common/runtime/KirvaRunTime.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/TextConv.h"
#include "plugins/word/LinkExtractor.h"
#include "plugins/word/WordLinkLister.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = CKirvaRunTime::StartRuntime(L"KirvaWordFuzz", L"server");
    (void)started;
    const CStdStr document = kirva::AnsiToWide(kirva::fuzz::InputFile(data, size, "input.doc"));
    const CStdStr output = kirva::AnsiToWide(kirva::fuzz::Home() + "/links.xml");
    wordlinks::CheckDocumentSecurity(document);
    wordlinks::RunLister({document, output});
    return 0;
}
