#include "sentrels/SentrelShortDescription.h"

#include <span>

namespace {

const wchar_t kMatchPhrase[] = L"Match of provided regular expression.";
const wchar_t kNoMatchPhrase[] = L"No match of provided regular expression.";

// A phrase of a description and the object the short label names for it.
struct Phrase
{
    const wchar_t* text;
    const wchar_t* object;
};

// The first of the phrases the description contains, or null.
const Phrase* FindPhrase(const CStdStr& description, std::span<const Phrase> phrases)
{
    for (const Phrase& p : phrases)
        if (description.find(p.text) != std::wstring::npos)
            return &p;
    return nullptr;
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

    static const Phrase quoted[] = {
        {L"display text \"", L"display text"},
        {L"tag text \"", L"tag text"},
        {L"link \"", L"link"},
        {L"frame with src url: \"", L"frame src URL"},
        {L"form with action url: \"", L"form action text"},
    };
    if (const Phrase* q = FindPhrase(description, quoted)) {
        label += q->object;
        const auto first = description.find(L'"');
        const auto last = description.rfind(L'"');
        quotedText = last > first ? description.substr(first + 1, last - first - 1) : CStdStr();
        return true;
    }

    // The regular-expression phrases name no object.
    if (description == kMatchPhrase || description == kNoMatchPhrase)
        return true;
    static const Phrase objects[] = {
        {L"frame tag.", L"frame tag"},
        {L"form tag.", L"form tag"},
        {L"ActiveX control.", L"ActiveX control"},
        {L"Java applet.", L"Java applet"},
        {L"VB script.", L"VB script"},
        {L"JavaScript.", L"JavaScript"},
    };
    const Phrase* p = FindPhrase(description, objects);
    if (!p)
        return false;
    label += p->object;
    return true;
}
