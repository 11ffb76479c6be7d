#include "scanner/record/BcpRows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string RowOf(const std::wstring& first, const std::wstring& second, bool safe)
{
    CBcpRows rows;
    rows.beginRow();
    rows.text(L"lead");
    rows.tab();
    for (const std::wstring* field : {&first, &second}) {
        if (safe)
            rows.field(*field);
        else
            rows.text(*field);
        rows.tab();
    }
    rows.endRow();
    std::u16string out;
    LONG counter = 0;
    rows.appendTo(out, counter);
    return out;
}

// A field's text as it reaches the file, after a field before it in the same
// row: made safe (a tab a blank, CR LF a CR) or as it is, and narrowed to
// UTF-16 with characters beyond the first plane as pairs.
TEST(BcpRows, FieldsAreNarrowedAndMadeSafe)
{
    const std::wstring longPlain(300, L'p');
    struct Case
    {
        std::wstring text;
        bool safe;
        std::u16string expected;
    };
    const Case cases[] = {
        {L"plain", true, u"plain"},
        {L"plain", false, u"plain"},
        {L"", true, u""},
        {L"a\tb", true, u"a b"},
        {L"a\tb", false, u"a\tb"},
        {L"x\r\ny", true, u"x\ry"},
        {L"x\r\ny", false, u"x\r\ny"},
        {L"\r\r\n\n", true, u"\r\r\n"},
        {L"a\rb", true, u"a\rb"},
        {L"end\r", true, u"end\r"},
        {L"\U0001F600", true, u"\U0001F600"},
        {L"\U0001F600", false, u"\U0001F600"},
        {L"caf\u00e9 \uFFFF", true, u"caf\u00e9 \uFFFF"},
        {std::wstring(1, static_cast<wchar_t>(0x110000)), true, u"\uFFFD"},
        {std::wstring(1, static_cast<wchar_t>(-1)), false, u"\uFFFD"},
        {longPlain + L"\t", true, std::u16string(300, u'p') + u" "},
        {longPlain + L"\U00010000", false, std::u16string(300, u'p') + u"\U00010000"},
        {L"\r\n" + longPlain, true, u"\r" + std::u16string(300, u'p')},
        {L"\U0010FFFF" + longPlain, true, u"\U0010FFFF" + std::u16string(300, u'p')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases) << (c.safe ? " safe" : " as it is"));
        const std::u16string expected = u"lead\t" + c.expected + u"\tnext\t\r\n";
        EXPECT_EQ(RowOf(c.text, L"next", c.safe), expected);
    }
}

}  // namespace
