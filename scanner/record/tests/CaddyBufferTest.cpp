#include "scanner/record/DataCaddy.h"

#include "common/webio/MimeTypes.h"
#include "platform/codepage/CodePage.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>

namespace {

CDynBinBuffer BytesOf(std::string_view bytes)
{
    CDynBinBuffer buffer;
    buffer.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    return buffer;
}

CDynBinBuffer Utf16Of(const std::wstring& text) { return BytesOf(kirva::WideToUtf16LE(text)); }

// The record's first buffer after it takes the content with the kind, as the
// record's own kind of buffer (null when the record gives none).
CDataCaddy::CaddyBufferImpl* OwnBufferOf(CDataCaddy& record, std::string_view content, LONG kind)
{
    record.resetContent(BytesOf(content));
    record.setKind(kind);
    IAggregateData::CaddyBuffer* buffer = nullptr;
    return record.getBuffer(0, buffer) ? dynamic_cast<CDataCaddy::CaddyBufferImpl*>(buffer) : nullptr;
}

// The text of a wide form, which must end with exactly one zero unit.
std::wstring WideText(const CDynBinBuffer* form)
{
    EXPECT_NE(form, nullptr);
    if (!form)
        return {};
    EXPECT_GE(form->size(), 2u);
    EXPECT_EQ(form->size() % 2, 0u);
    const BYTE* data = form->data();
    EXPECT_EQ(data[form->size() - 2] | data[form->size() - 1], 0);
    return kirva::Utf16LEToWide(data, form->size() - 2);
}

std::string NarrowText(const CDynBinBuffer* form)
{
    EXPECT_NE(form, nullptr);
    if (!form)
        return {};
    return std::string(reinterpret_cast<const char*>(form->data()), ::strnlen(reinterpret_cast<const char*>(form->data()), form->size()));
}

TEST(CaddyBuffer, DefaultRecordMakesBufferZeroOnFirstUse)
{
    CDataCaddy record;
    EXPECT_EQ(record.getBufferCount(), 0);
    IAggregateData::CaddyBuffer* buffer = reinterpret_cast<IAggregateData::CaddyBuffer*>(0x1);
    EXPECT_FALSE(record.getBuffer(0, buffer));
    CDynBinBuffer* content = record.getContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->size(), 0u);
    EXPECT_EQ(content->capacity(), 1024u);
    EXPECT_EQ(record.getBufferCount(), 1);
    EXPECT_FALSE(record.getBuffer(-1, buffer));
    EXPECT_FALSE(record.getBuffer(1, buffer));
    EXPECT_EQ(buffer, reinterpret_cast<IAggregateData::CaddyBuffer*>(0x1));  // untouched
    ASSERT_TRUE(record.getBuffer(0, buffer));
    EXPECT_EQ(buffer->content(kRawForm), content);
    EXPECT_EQ(buffer->content(3), nullptr);
    EXPECT_EQ(buffer->content(-1), nullptr);
    // Empty content is every form at once.
    EXPECT_EQ(buffer->content(kWideForm), content);
    EXPECT_EQ(buffer->content(kNarrowForm), content);
}

TEST(CaddyBuffer, Utf16ContentIsItsOwnWideForm)
{
    CDataCaddy record;
    record.resetContent(Utf16Of(L"<html><body>Grüße aus der Welt, ein kleiner Text.</body></html>"));
    IAggregateData::CaddyBuffer* buffer = nullptr;
    ASSERT_TRUE(record.getBuffer(0, buffer));
    CDynBinBuffer* raw = buffer->content(kRawForm);
    EXPECT_EQ(buffer->content(kWideForm), raw);
    const CDynBinBuffer* narrow = buffer->content(kNarrowForm);
    ASSERT_NE(narrow, raw);
    EXPECT_EQ(NarrowText(narrow), kirva::WideToAnsi(L"<html><body>Grüße aus der Welt, ein kleiner Text.</body></html>"));
    EXPECT_EQ(narrow->size(), NarrowText(narrow).size() + 1);  // one zero byte
    EXPECT_EQ(buffer->content(kNarrowForm), narrow);  // made once
}

TEST(CaddyBuffer, AnsiContentIsItsOwnNarrowForm)
{
    for (bool narrowFirst : {true, false}) {
        CDataCaddy record;
        record.resetContent(BytesOf("plain caf\xc3\xa9 text"));
        IAggregateData::CaddyBuffer* buffer = nullptr;
        ASSERT_TRUE(record.getBuffer(0, buffer));
        CDynBinBuffer* raw = buffer->content(kRawForm);
        const CDynBinBuffer* wide = nullptr;
        if (narrowFirst) {
            EXPECT_EQ(buffer->content(kNarrowForm), raw);
            wide = buffer->content(kWideForm);
        } else {
            wide = buffer->content(kWideForm);
            EXPECT_EQ(buffer->content(kNarrowForm), raw);
        }
        ASSERT_NE(wide, raw);
        EXPECT_EQ(WideText(wide), L"plain café text");
        // The raw form handed out before stays valid while forms are made.
        EXPECT_EQ(raw->size(), 16u);
    }
}

TEST(CaddyBuffer, HtmlCharsetDecidesTheWideForm)
{
    struct Case
    {
        const char* page;
        const wchar_t* text;
    };
    const Case cases[] = {
        // A charset the table knows converts with its code page.
        {"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-2\"></head>"
         "<body>\xb1</body></html>",
         L"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-2\"></head>"
         L"<body>\u0105</body></html>"},
        // An unknown one falls back to the ANSI page (windows-1252 for non-UTF-8 bytes).
        {"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=x-no-such\"></head>"
         "<body>\xb1</body></html>",
         L"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=x-no-such\"></head>"
         L"<body>\u00b1</body></html>"},
        // Characters beyond 16 bits take two units each.
        {"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>"
         "<body>\xf0\x9f\x98\x80 \xc3\xa9</body></html>",
         L"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>"
         L"<body>\U0001F600 \u00e9</body></html>"},
    };
    for (const auto& c : cases) {
        CDataCaddy record;
        record.resetContent(BytesOf(c.page));
        record.setKind(kkhtml);
        IAggregateData::CaddyBuffer* buffer = nullptr;
        ASSERT_TRUE(record.getBuffer(0, buffer));
        EXPECT_EQ(WideText(buffer->content(kWideForm)), c.text);
    }
    // Content that is not HTML never looks for a charset.
    CDataCaddy text;
    text.resetContent(BytesOf("charset=iso-8859-2 \xb1"));
    text.setKind(kktext);
    IAggregateData::CaddyBuffer* buffer = nullptr;
    ASSERT_TRUE(text.getBuffer(0, buffer));
    EXPECT_EQ(WideText(buffer->content(kWideForm)), L"charset=iso-8859-2 \u00b1");
}

// The word may be in the text form unless neither the bytes nor their
// decoding can hold it; whenever the form holds it, it was said to.
TEST(CaddyBuffer, TextMayHoldAWord)
{
    std::string ebcdic;
    kirva::codepage::WideToMultiByte(37, 0, L"<link rel=\"P3Pv1\">", ebcdic, 64);
    const std::string utf16 = kirva::WideToUtf16LE(L"<p>x</p><link rel=\"P3pV1\">");
    const struct
    {
        const char* name;
        LONG kind;
        std::string content;
        bool mayHold;
    } cases[] = {
        {"none", kkhtml, "<html><head><meta charset=\"utf-8\"></head><p>3 p3 p3p p3pv 3pv1</p></html>", false},
        {"in any case", kkhtml, "<p>x</p><link rel=\"p3PV1\">", true},
        {"at the very start and end", kkhtml, "P3Pv1 p3pv1", true},
        {"split by another character", kkhtml, "<p>p3\xC3\xA9pv1 p3-pv1</p>", false},
        {"in UTF-16", kkhtml, "\xFF\xFE" + utf16, true},
        {"in UTF-16 without a mark", kkhtml, utf16, true},
        {"in UTF-16 at an odd place", kkhtml, "\xFF" + utf16, false},
        {"declared in an ASCII charset", kkhtml, "<html><head><meta charset=\"windows-1252\"></head>p3pv</html>", false},
        {"declared in a charset that is not ASCII", kkhtml,
         "<html><head><meta charset=\"ebcdic-cp-us\"></head>" + ebcdic, true},
        {"a charset counts on pages only", 3, "<html><head><meta charset=\"ebcdic-cp-us\"></head>" + ebcdic, false},
        {"empty", kkhtml, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDataCaddy record;
        CDataCaddy::CaddyBufferImpl* own = OwnBufferOf(record, c.content, c.kind);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->textMayHold("p3pv1"), c.mayHold);
        const CDynBinBuffer* form = own->content(kWideForm);
        ASSERT_NE(form, nullptr);
        std::wstring text = kirva::Utf16LEToWide(form->data(), form->size() & ~1u);
        for (wchar_t& ch : text)
            ch = static_cast<wchar_t>(std::towlower(ch));
        EXPECT_TRUE(c.mayHold || text.find(L"p3pv1") == std::wstring::npos) << "the text form holds it";
        EXPECT_TRUE(own->textMayHold("p3pv1")) << "the form is made";
    }
}

// The declared charset is looked up once, for the kind the buffer has then:
// a new kind, or new content, looks it up again.
TEST(CaddyBuffer, DeclaredCharsetFollowsKindAndContent)
{
    std::string ebcdic;
    kirva::codepage::WideToMultiByte(37, 0, L"<link rel=\"P3Pv1\">", ebcdic, 64);
    const std::string page = "<html><head><meta charset=\"ebcdic-cp-us\"></head>" + ebcdic;
    CDataCaddy::CaddyBufferImpl buffer;
    buffer.clear(BytesOf(page));
    buffer.setKind(kktext);
    EXPECT_FALSE(buffer.textMayHold("p3pv1"));
    buffer.setKind(kkhtml);
    EXPECT_TRUE(buffer.textMayHold("p3pv1"));
    EXPECT_NE(buffer.text().find(L"P3Pv1"), std::wstring::npos);
    buffer.clear(BytesOf("<html><head><meta charset=\"windows-1252\"></head>p3pv</html>"));
    EXPECT_FALSE(buffer.textMayHold("p3pv1"));
    EXPECT_EQ(buffer.text(), L"<html><head><meta charset=\"windows-1252\"></head>p3pv</html>");
}

// The text form's characters are what the UTF-16 form reads back up to its
// first zero unit, whether that form was made before or never is.
TEST(CaddyBuffer, TextIsTheWideFormUpToItsFirstZero)
{
    const struct
    {
        const char* name;
        LONG kind;
        std::string content;
        // Whether the bytes are the text's UTF-8 form, when the text is made first.
        bool bytesAreUtf8 = false;
    } cases[] = {
        {"ASCII", kkhtml, "<html><head><meta charset=\"utf-8\"></head><p>plain</p></html>", true},
        {"UTF-8 beyond 16 bits", kkhtml, "<meta charset=\"utf-8\"><p>\xf0\x9f\x98\x80 \xc3\xa9</p>", true},
        {"UTF-8 declaring nothing", kktext, "caf\xc3\xa9 \xe2\x82\xac", true},
        {"UTF-8 with its mark", kkhtml, "\xef\xbb\xbf<p>\xc3\xa9</p>", true},
        {"invalid UTF-8", kkhtml, "<meta charset=\"utf-8\"><p>\xc3\x28 \xff</p>"},
        {"an encoded surrogate half", kkhtml, "<meta charset=\"utf-8\"><p>\xed\xa0\x80</p>"},
        {"a zero inside", kkhtml, std::string("<p>before\0after</p>", 19)},
        {"a declared code page", kkhtml, "<meta charset=\"iso-8859-2\"><p>\xb1</p>"},
        {"ASCII in a declared code page", kkhtml,
         "<meta http-equiv=\"content-type\" content=\"text/html; charset=iso-8859-2\"><p>plain</p>"},
        {"windows-1252 bytes", kktext, "caf\xe9 \x80"},
        {"UTF-16 with a mark", kkhtml, "\xFF\xFE" + kirva::WideToUtf16LE(L"<p>\u0416\U0001F600</p>")},
        {"UTF-16 without a mark", kkhtml, kirva::WideToUtf16LE(L"<html><body>Gr\u00fc\u00dfe aus der Welt</body></html>")},
        {"UTF-16 with a lone half", kkhtml, kirva::WideToUtf16LE(L"<html><body>some text here") + "\x3D\xD8" +
                                               kirva::WideToUtf16LE(L" and more text</body></html>")},
        {"empty", kkhtml, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool wideFirst : {false, true}) {
            CDataCaddy record;
            CDataCaddy::CaddyBufferImpl* own = OwnBufferOf(record, c.content, c.kind);
            ASSERT_NE(own, nullptr);
            const auto wideFormText = [own] {
                const CDynBinBuffer* wide = own->content(kWideForm);
                return kirva::Utf16LEToWide(wide->data(), 2 * kirva::Utf16LEUnitsBeforeZero(wide->data(), wide->size() / 2));
            };
            std::wstring expected;
            if (wideFirst)
                expected = wideFormText();
            const std::wstring text = own->text();
            if (!wideFirst)
                expected = wideFormText();
            EXPECT_EQ(text, expected);
            EXPECT_EQ(&own->text(), &own->text());  // made once
            const std::string_view utf8 = own->textUtf8();
            EXPECT_EQ(!utf8.empty(), c.bytesAreUtf8 && !wideFirst);
            if (!utf8.empty()) {
                EXPECT_EQ(utf8, c.content);
                EXPECT_EQ(std::string(utf8), kirva::WideToUtf8(text));
            }
        }
    }
}

TEST(CaddyBuffer, ClearDropsTheForms)
{
    CDataCaddy record;
    record.resetContent(BytesOf("first"));
    IAggregateData::CaddyBuffer* buffer = nullptr;
    ASSERT_TRUE(record.getBuffer(0, buffer));
    EXPECT_EQ(WideText(buffer->content(kWideForm)), L"first");
    auto& own = dynamic_cast<CDataCaddy::CaddyBufferImpl&>(*buffer);
    EXPECT_EQ(own.text(), L"first");
    buffer->clear(BytesOf("second"));
    EXPECT_EQ(own.text(), L"second");
    EXPECT_EQ(WideText(buffer->content(kWideForm)), L"second");
    EXPECT_EQ(buffer->content(kRawForm)->size(), 6u);
    // Changing the raw bytes in place does not refresh a form already made.
    buffer->content(kRawForm)->append("!", 1);
    EXPECT_EQ(WideText(buffer->content(kWideForm)), L"second");
}

TEST(CaddyBuffer, AddAndResetBuffers)
{
    CDataCaddy record;
    record.resetContent(BytesOf("page"));
    IAggregateData::CaddyBuffer* first = nullptr;
    ASSERT_TRUE(record.getBuffer(0, first));
    const CDynBinBuffer* wide = first->content(kWideForm);

    CDataCaddy::CaddyBufferImpl script;
    script.setKind(kkjavascript_kind);
    script.clear(BytesOf("var a;"));
    record.addBuffer(script);
    record.addBuffer(script);
    ASSERT_EQ(record.getBufferCount(), 3);
    IAggregateData::CaddyBuffer* added = nullptr;
    ASSERT_TRUE(record.getBuffer(2, added));
    EXPECT_EQ(added->kind(), kkjavascript_kind);
    EXPECT_NE(added->content(kRawForm), script.content(kRawForm));  // a copy
    EXPECT_EQ(NarrowText(added->content(kRawForm)), "var a;");

    record.resetBuffers();
    EXPECT_EQ(record.getBufferCount(), 1);
    ASSERT_TRUE(record.getBuffer(0, first));
    EXPECT_EQ(first->content(kWideForm), wide);  // forms intact
    EXPECT_EQ(WideText(wide), L"page");
    record.resetBuffers();
    EXPECT_EQ(record.getBufferCount(), 1);
}

}  // namespace
