#include "sentrels/SentrelShortDescription.h"

namespace {

const wchar_t kMatchPhrase[] = L"Match of provided regular expression.";
const wchar_t kNoMatchPhrase[] = L"No match of provided regular expression.";

bool Contains(const CStdStr& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

}  // namespace

bool SentrelTestShortDescription(const CStdStr& description, CStdStr& label, CStdStr& quotedText)
{
    if (description.starts_with(L"Presence of") || description == kMatchPhrase)
        label = L"Presence of ";
    else if (description.starts_with(L"Absence of") || description == kNoMatchPhrase)
        label = L"Abscence of ";  // the report pages' spelling
    else
        return false;

    struct Quoted
    {
        const wchar_t* text;
        const wchar_t* object;
    };
    static const Quoted quoted[] = {
        {L"display text \"", L"display text"},
        {L"tag text \"", L"tag text"},
        {L"link \"", L"link"},
        {L"frame with src url: \"", L"frame src URL"},
        {L"form with action url: \"", L"form action text"},
    };
    for (const Quoted& q : quoted) {
        if (Contains(description, q.text)) {
            label += q.object;
            const auto first = description.find(L'"');
            const auto last = description.rfind(L'"');
            quotedText = last > first ? description.substr(first + 1, last - first - 1) : CStdStr();
            return true;
        }
    }

    struct Plain
    {
        const wchar_t* text;
        const wchar_t* object;
    };
    static const Plain plain[] = {
        {L"frame tag.", L"frame tag"},
        {L"form tag.", L"form tag"},
    };
    for (const Plain& p : plain)
        if (Contains(description, p.text)) {
            label += p.object;
            return true;
        }
    if (description == kMatchPhrase || description == kNoMatchPhrase)
        return true;
    static const Plain objects[] = {
        {L"ActiveX control.", L"ActiveX control"},
        {L"Java applet.", L"Java applet"},
        {L"VB script.", L"VB script"},
        {L"JavaScript.", L"JavaScript"},
    };
    for (const Plain& p : objects)
        if (Contains(description, p.text)) {
            label += p.object;
            return true;
        }
    return false;
}
