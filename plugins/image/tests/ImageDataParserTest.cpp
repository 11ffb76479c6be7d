#include "plugins/image/ImageDataParser.h"

#include "common/buffer/DynBinBuffer.h"
#include "common/webio/MimeTypes.h"
#include "scanner/record/DataCaddy.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes down the image setters in the order they are called.
class CImageRecord : public CDataCaddy
{
public:
    void setImageBitDepth(ULONG v) override { calls.push_back("depth=" + std::to_string(v)); }
    void setImageHeight(ULONG v) override { calls.push_back("height=" + std::to_string(v)); }
    void setImagePrecision(ULONG v) override { calls.push_back("precision=" + std::to_string(v)); }
    void setImageWidth(ULONG v) override { calls.push_back("width=" + std::to_string(v)); }
    void setImageComponents(ULONG v) override { calls.push_back("components=" + std::to_string(v)); }
    std::vector<std::string> calls;
};

struct Outcome
{
    int result;
    std::vector<std::string> calls;
};

Outcome Parse(LONG kind, const Bytes& content)
{
    CImageRecord record;
    CDataCaddy::CaddyBufferImpl buffer(&record);
    buffer.setKind(kind);
    CDynBinBuffer bytes;
    bytes.append(content.data(), static_cast<DWORD>(content.size()));
    buffer.clear(bytes);
    image::CImageDataParser parser(nullptr);
    const int result = parser.processBuffer(&buffer, &record, L"");
    return {result, record.calls};
}

// The setters' calls for the five fields, in the parser's order.
std::vector<std::string> Fields(int depth, int height, int precision, int width, int components)
{
    return {"depth=" + std::to_string(depth), "height=" + std::to_string(height),
            "precision=" + std::to_string(precision), "width=" + std::to_string(width),
            "components=" + std::to_string(components)};
}

const Bytes kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const Bytes kJfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};

struct Case
{
    const char* name;
    LONG kind;
    Bytes content;
    std::vector<std::string> expected;
};

}  // namespace

TEST(ImageDataParser, ReadsEachFormatAndWritesTheFieldsInOrder)
{
    const Case cases[] = {
        {"1x1 PNG", kkpng,
         kPngSignature + Bytes{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 16, 2, 0, 0, 0},
         Fields(16, 1, 0, 1, 0)},
        {"PNG with a short IHDR length is no PNG", kkpng,
         kPngSignature + Bytes{0, 0, 0, 8, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8}, Fields(0, 0, 0, 0, 0)},
        {"GIF packed 0xF7", kkgif, Text("GIF89a") + Bytes{0x0A, 0x00, 0x14, 0x01, 0xF7, 0, 0},
         Fields(8, 276, 0, 10, 0)},
        {"OS/2 bitmap", 54,
         Text("BM") + Bytes(12, 0) + Bytes{12, 0, 0, 0, 0x02, 0x01, 0x40, 0x00, 1, 0, 24, 0},
         Fields(24, 64, 0, 258, 0)},
        {"Windows bitmap", 54,
         Text("BM") + Bytes(12, 0) + Bytes{40, 0, 0, 0, 0x80, 0x02, 0, 0, 0xE0, 0x01, 0, 0, 1, 0, 8, 0},
         Fields(8, 480, 0, 640, 0)},
        {"baseline JPEG, three components", kkjpeg,
         Bytes{0xFF, 0xD8} + kJfif +
             Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x78, 0x00, 0xA0, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1} +
             Bytes{0xFF, 0xDA, 0x00, 0x08},
         Fields(0, 120, 8, 160, 3)},
        {"fill bytes before a marker and a later frame header", kkjpeg,
         Bytes{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC2, 0x00, 0x0B, 0x0C, 0x00, 0x02, 0x00, 0x03, 0x01, 1, 0x11, 0} +
             Bytes{0x00, 0x00, 0xFF, 0xC1, 0x00, 0x0B, 0x08, 0x00, 0x05, 0x00, 0x06, 0x01, 1, 0x11, 0, 0xFF, 0xD9},
         Fields(0, 5, 8, 6, 1)},
        {"frame length disagrees with the component count", kkjpeg,
         Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x10, 0x00, 0x20, 0x03, 1, 0x22, 0},
         Fields(0, 16, 8, 32, 3)},
        {"segment length below 2", kkjpeg, Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9},
         Fields(0, 0, 0, 0, 0)},
        {"JPEG that ends after its start marker", kkjpeg, Bytes{0xFF, 0xD8}, Fields(0, 0, 0, 0, 0)},
        {"truncated JPEG ending in 0xFF", kkjpeg, Bytes{0xFF, 0xD8} + kJfif + Bytes{0x00, 0xFF, 0xFF},
         Fields(0, 0, 0, 0, 0)},
        {"truncated JPEG inside a frame header", kkjpeg, Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00},
         Fields(0, 0xFFFF, 0xFF, 0xFFFF, 0xFF)},
        {"XBM", kkxbm, Text("#define box_width 16\r\n#define box_height\t7\nstatic char box_bits[] = {"),
         Fields(1, 7, 0, 16, 0)},
        {"XBM whose second line is no define", kkxbm, Text("#define a_width 9\n# note\n"), Fields(1, 0, 0, 9, 0)},
        {"XBM define lines without a blank", kkxbm, Text("#define\n#define_h\t5\n"), Fields(1, 5, 0, 0, 0)},
        {"XBM define line of one word", kkxbm, Text("#define_width_16\n#\n"), Fields(1, 0, 0, 0, 0)},
        {"P6 with a comment", 48, Text("P6\n# made by hand\n640 480\n255\n"), Fields(24, 480, 0, 640, 0)},
        {"P3", 48, Text("P3 3 2 255 "), Fields(24, 2, 0, 3, 0)},
        {"P1", 47, Text("P1\n5 6\n"), Fields(1, 6, 0, 5, 0)},
        {"P4 with commas: only the bitmap reader takes them as separators", 47, Text("P4,12,8,"),
         Fields(1, 8, 0, 12, 0)},
        {"served type, unknown bytes", kkgif, Text("not an image at all"), Fields(0, 0, 0, 0, 0)},
        {"served type, no bytes", kkpng, {}, Fields(0, 0, 0, 0, 0)},
        // The readers go by the bytes, not by the content type.
        {"PNG bytes served as GIF", kkgif,
         kPngSignature + Bytes{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 2, 0, 0, 0, 3, 1}, Fields(1, 3, 0, 2, 0)},
    };
    for (const Case& c : cases) {
        const Outcome outcome = Parse(c.kind, c.content);
        EXPECT_EQ(outcome.result, parser::kProcessed) << c.name;
        EXPECT_EQ(outcome.calls, c.expected) << c.name;
    }
}

TEST(ImageDataParser, ServesOnlyImageKinds)
{
    for (const LONG kind : {3, 4, 5, 30, 47, 48, 54})
        EXPECT_TRUE(image::IsServedKind(kind)) << kind;
    const Bytes gif = Text("GIF89a") + Bytes{1, 0, 1, 0, 0};
    for (const LONG kind : {0, 1, 2, 6, 39, 49, 55}) {
        const Outcome outcome = Parse(kind, gif);
        EXPECT_EQ(outcome.result, parser::kNothingToProcess) << kind;
        EXPECT_TRUE(outcome.calls.empty()) << kind;
    }
}

TEST(ImageDataParser, RandomAndTruncatedContentEnds)
{
    // Every prefix of real headers, then random bytes behind each format's start.
    const Bytes starts[] = {kPngSignature + Bytes{0, 0, 0, 13, 'I', 'H', 'D', 'R'}, Text("GIF8"),
                            Bytes{0xFF, 0xD8, 0xFF}, Text("BM"), Text("#define a 1\n#"), Text("P6 "), Text("P4 ")};
    const Bytes jpeg = Bytes{0xFF, 0xD8} + kJfif + Bytes{0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x78, 0x00, 0xA0, 0x03};
    for (std::size_t n = 0; n <= jpeg.size(); ++n)
        EXPECT_EQ(Parse(kkjpeg, Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(n))).result, 1);
    std::mt19937 random(26);
    for (int round = 0; round < 3000; ++round) {
        Bytes content = starts[round % std::size(starts)];
        const int length = static_cast<int>(random() % 64);
        for (int i = 0; i < length; ++i)
            content.push_back(static_cast<std::uint8_t>(random() % 4 == 0 ? 0xFF : random()));
        EXPECT_EQ(Parse(kkjpeg, content).result, parser::kProcessed);
    }
}

TEST(ImageDataParser, PluginRecordHasTheFactoryAndTheGuidOnly)
{
    const ParserStatics statics = image::ImageParserStatics();
    EXPECT_EQ(statics.clearCache, nullptr);
    EXPECT_EQ(statics.configure, nullptr);
    EXPECT_STREQ(statics.getGuid(), L"E513710C-2E57-4884-81A6-D62299591E25");
    std::unique_ptr<parser::CDataParser> made(statics.create(nullptr));
    EXPECT_NE(dynamic_cast<image::CImageDataParser*>(made.get()), nullptr);
}
