#include "common/crypt/CCrypto.h"
#include "common/crypt/CryptoKeyTable.h"
#include "common/transform/GZIo.h"
#include "common/transform/KryptIo.h"
#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const CStdStr& path) { return ::access(kirva::WideToUtf8(path).c_str(), F_OK) == 0; }

std::string Header(const char* marker, std::size_t plainSize, int version = 1010001)
{
    std::string text = "0\n" + std::string(marker) + "\n" + std::to_string(version) + "\n0\n" +
                       std::to_string(plainSize) + "\n0\n";
    text.resize(96, '\0');
    return text;
}

std::string Uncompress(const std::string& stream, std::size_t plainSize)
{
    std::string plain(plainSize, '\0');
    uLongf size = plainSize;
    EXPECT_EQ(::uncompress(reinterpret_cast<Bytef*>(plain.data()), &size,
                           reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
              Z_OK);
    plain.resize(size);
    return plain;
}

std::string Decipher(std::string bytes)
{
    CDynBinBuffer buffer;
    buffer.append(bytes.data(), static_cast<DWORD>(bytes.size()));
    EXPECT_TRUE(kirva::crypt::CCrypto().process(buffer, false));
    return {reinterpret_cast<const char*>(buffer.data()), buffer.size()};
}

bool WriteAll(CProcessedFileIO& io, const std::string& data)
{
    return io.fwrite_(data.data(), 1, data.size()) == data.size();
}

std::string ReadAll(CProcessedFileIO& io)
{
    std::string data(static_cast<std::size_t>(io.filelengthi64_()), '\0');
    EXPECT_EQ(io.fread_(data.data(), 1, data.size()), data.size());
    return data;
}

class ProcessedFile : public ::testing::Test
{
protected:
    std::string path(const char* name) const { return m_home.path() + "/" + name; }
    CStdStr widePath(const char* name) const { return kirva::AnsiToWide(path(name)); }
    kirva::testing::TempHome m_home;  // also holds the key table of the cipher
};

struct Member
{
    const char* marker;
    std::function<std::unique_ptr<CProcessedFileIO>()> make;
    // The plain data from a stored body.
    std::function<std::string(const std::string& body, std::size_t plainSize)> open;
};

const Member kMembers[] = {
    {"KIRVA_Z", [] { return std::make_unique<CGZIo>(); }, Uncompress},
    {"KIRVA_K", [] { return std::make_unique<CKryptIo>(); }, [](const std::string& body, std::size_t) { return Decipher(body); }},
    {"KIRVA_H", [] { return std::make_unique<CGZKryptIo>(); },
     [](const std::string& body, std::size_t size) { return Uncompress(Decipher(body), size); }},
};

}  // namespace

TEST_F(ProcessedFile, HeaderIsExactAndBodiesRoundTrip)
{
    std::string large;
    for (int i = 0; i < 20000; ++i)
        large += "line " + std::to_string(i) + "\n";
    for (const Member& member : kMembers) {
        for (const std::string& data : {std::string("abc"), std::string("hello processed world"), large}) {
            const std::string stored = path("settings.prvt");
            {
                auto io = member.make();
                ASSERT_TRUE(io->fopen_(widePath("settings.prvt").c_str(), L"wb"));
                ASSERT_TRUE(WriteAll(*io, data));
                ASSERT_TRUE(io->fclose_());
                EXPECT_FALSE(Exists(io->workingPath())) << "the working copy goes once stored";
            }
            const std::string bytes = FileBytes(stored);
            ASSERT_GT(bytes.size(), 96u);
            EXPECT_EQ(bytes.substr(0, 96), Header(member.marker, data.size())) << member.marker;
            const std::string body = bytes.substr(96);
            EXPECT_EQ(member.open(body, data.size()), data) << member.marker;

            auto reader = member.make();
            ASSERT_TRUE(reader->fopen_(widePath("settings.prvt").c_str(), L"rb"));
            EXPECT_EQ(ReadAll(*reader), data) << member.marker;
            EXPECT_EQ(reader->header().plainSize, static_cast<std::int32_t>(data.size()));
            EXPECT_TRUE(reader->fclose_());
            EXPECT_EQ(FileBytes(stored), bytes) << "closing unchanged leaves the file";
        }
    }
}

TEST_F(ProcessedFile, PlainAndForeignFilesReadUnchanged)
{
    const std::string plain = "plain text\r\nsecond line\r\n";
    const std::string foreign = Header("KIRVA_K", 5) + "bytes";
    for (const std::string& content : {plain, foreign}) {
        PutFile(path("file.txt"), content);
        CGZIo io;
        ASSERT_TRUE(io.fopen_(widePath("file.txt").c_str(), L"rb"));
        EXPECT_EQ(ReadAll(io), content);
        EXPECT_EQ(io.header().marker, "KIRVA_Z") << "the header is this class's own";
        EXPECT_TRUE(io.fclose_());
        EXPECT_EQ(FileBytes(path("file.txt")), content);
    }

    // Written to, the plain file becomes a processed one.
    {
        CGZIo io(widePath("file.txt").c_str(), L"r+b");
        ASSERT_TRUE(io.isOpen());
        ASSERT_TRUE(WriteAll(io, "PLAIN"));
    }  // the destructor stores it
    const std::string bytes = FileBytes(path("file.txt"));
    EXPECT_EQ(bytes.substr(0, 96), Header("KIRVA_Z", foreign.size()));
    EXPECT_EQ(Uncompress(bytes.substr(96), foreign.size()), "PLAIN" + foreign.substr(5));
}

TEST_F(ProcessedFile, BufferSavesAndLoadsThroughTheChain)
{
    CDynBinBuffer out;
    out.append("preferences", 11);
    out.setFileIO(new CGZIo, true);
    ASSERT_TRUE(out.saveToFile(widePath("KIRVA.prvt").c_str(), false));
    EXPECT_EQ(FileBytes(path("KIRVA.prvt")).substr(0, 96), Header("KIRVA_Z", 11));

    CDynBinBuffer in;
    in.setFileIO(new CGZIo, true);
    ASSERT_TRUE(in.loadFromFile(widePath("KIRVA.prvt").c_str()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(in.data()), in.size()), "preferences");
}

TEST_F(ProcessedFile, RefusalsAtOpening)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::wstring> errors;
    };
    std::string stream(64, '\0');
    uLongf size = stream.size();
    ::compress(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>("abc"), 3);
    stream.resize(size);
    const Case cases[] = {
        {"other version", Header("KIRVA_Z", 3, 1010002) + stream,
         {L"CProcessedFileIO failed to process file ", L"Failed to open file:\n"}},
        {"empty file", "", {L"Failed to open file:\n"}},
        {"damaged stream", Header("KIRVA_Z", 3) + "not zlib",
         {L"CGZIo::process failed to uncompress a file.", L"Failed to open file:\n"}},
        {"absurd plain size", Header("KIRVA_Z", 2000000000) + stream, {L"CGZIo::process failed to uncompress a file."}},
    };
    for (const auto& c : cases) {
        PutFile(path("bad.prvt"), c.content);
        kirva::testing::LogCapture log;
        CGZIo io;
        EXPECT_THROW(io.fopen_(widePath("bad.prvt").c_str(), L"rb"), CKirvaRunTime::CRuntimeException) << c.name;
        for (const auto& error : c.errors)
            EXPECT_TRUE(log.containsError(error)) << c.name;
        EXPECT_FALSE(io.isOpen());
        EXPECT_EQ(FileBytes(path("bad.prvt")), c.content);
    }

    kirva::testing::LogCapture log;
    CGZIo io;
    EXPECT_THROW(io.fopen_(nullptr, L"rb"), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"CProcessedFileIO::CProcessedFileIO() called with bad parameters."));
    EXPECT_THROW(io.fopen_(widePath("missing.prvt").c_str(), L"rb"), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.containsError(L"No such file or directory"));

    ASSERT_TRUE(io.fopen_(widePath("new.prvt").c_str(), L"wb"));
    EXPECT_FALSE(io.fopen_(widePath("new.prvt").c_str(), L"wb"));
    EXPECT_TRUE(log.containsError(L"File handle already open for file " + widePath("new.prvt")));
    EXPECT_EQ(io.fwrite_("", 1, 0), 0u);
    EXPECT_FALSE(io.fclose_()) << "zero bytes written";
    EXPECT_FALSE(Exists(widePath("new.prvt")));
    EXPECT_TRUE(io.fclose_());
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"fclose_() called on NULL file handle."));
}

TEST_F(ProcessedFile, FailedEncodingKeepsStoredFileAndChanges)
{
    PutFile(path("secret.xprm"), "old content");
    std::ofstream(kirva::crypt::KeyTablePath()) << "broken\n";
    kirva::testing::LogCapture log;
    CKryptIo io;
    ASSERT_TRUE(io.fopen_(widePath("secret.xprm").c_str(), L"wb"));
    ASSERT_TRUE(WriteAll(io, "new content"));
    EXPECT_FALSE(io.fclose_());
    EXPECT_EQ(FileBytes(path("secret.xprm")), "old content");
    EXPECT_TRUE(log.containsError(L"CProcessedFileIO failed to store "));
    EXPECT_EQ(FileBytes(kirva::WideToUtf8(io.workingPath())), "new content");
    ::unlink(kirva::WideToUtf8(io.workingPath()).c_str());
}

TEST_F(ProcessedFile, FilesOfOneNameInTwoFoldersOpenAtOnce)
{
    ASSERT_EQ(::mkdir(path("a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(path("b").c_str(), 0700), 0);
    PutFile(path("a/site.prvt"), "first");
    PutFile(path("b/site.prvt"), "second");
    CGZIo first(widePath("a/site.prvt").c_str(), L"r+b");
    CGZIo second(widePath("b/site.prvt").c_str(), L"r+b");
    EXPECT_NE(first.workingPath(), second.workingPath());
    EXPECT_EQ(ReadAll(first), "first");
    EXPECT_EQ(ReadAll(second), "second");
}

TEST(ProcessedFileHeader, ParsesOnlyWellFormedHeaders)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"0\nKIRVA_Z\n1010001\n0\n42\n0\n", true},
        {"0 KIRVA_H 1010001 0 42 0", true},
        {"0\nKIRVA\n1010001\n0\n42\n0\n", false},
        {"0\nKIRVA_ZZ\n1010001\n0\n42\n0\n", false},
        {"0\nKIRVA_Z\n1010001\n0\n42\n", false},
        {"0\nKIRVA_Z\nten\n0\n42\n0\n", false},
        {"0\nKIRVA_Z\n99999999999\n0\n42\n0\n", false},
        {"plain text that happens to be long enough for a header of ninety-six bytes......", false},
    };
    for (const auto& c : cases) {
        char text[96] = {};
        std::copy_n(c.text.begin(), std::min<std::size_t>(c.text.size(), 96), text);
        CProcessedFileIO io;
        EXPECT_EQ(io.parseHeader(text), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(io.header().plainSize, 42);
            EXPECT_EQ(io.header().version, 1010001);
        }
    }
}

TEST(GZBuffers, CompressAndUncompress)
{
    for (const std::string& data : {std::string("x"), std::string("abc"), std::string(100000, 'z')}) {
        CDynBinBuffer buffer;
        buffer.append(data.data(), static_cast<DWORD>(data.size()));
        ASSERT_TRUE(GZCompressBuffer(buffer));
        ASSERT_TRUE(GZUncompressBuffer(buffer, static_cast<std::int32_t>(data.size())));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()), data);
    }
    CDynBinBuffer buffer;
    buffer.append("abc", 3);
    EXPECT_FALSE(GZUncompressBuffer(buffer, 0));
    EXPECT_EQ(buffer.size(), 3u);
}

TEST_F(ProcessedFile, EncipheredMembersTakeOtherFilesAsPlainAndRefuseOtherVersions)
{
    // The same data stored twice gives the same file: the key stream restarts.
    std::string stored[2];
    for (std::string& bytes : stored) {
        CKryptIo io;
        ASSERT_TRUE(io.fopen_(widePath("twice.xprm").c_str(), L"wb"));
        ASSERT_TRUE(WriteAll(io, std::string(1234, 'k')));
        ASSERT_TRUE(io.fclose_());
        bytes = FileBytes(path("twice.xprm"));
    }
    EXPECT_EQ(stored[0], stored[1]);
    EXPECT_EQ(stored[0].size(), 96u + 1234u);

    // A compressed file, and a marker line one character too long, are plain data here.
    {
        CGZIo io;
        ASSERT_TRUE(io.fopen_(widePath("z.prvt").c_str(), L"wb"));
        ASSERT_TRUE(WriteAll(io, "compressed settings"));
        ASSERT_TRUE(io.fclose_());
    }
    std::string eight = Header("KIRVA_KK", 3) + "abc";
    const std::string zFile = FileBytes(path("z.prvt"));
    for (const std::string& content : {zFile, eight}) {
        PutFile(path("other.prvt"), content);
        for (const Member& member : {kMembers[1], kMembers[2]}) {
            auto io = member.make();
            ASSERT_TRUE(io->fopen_(widePath("other.prvt").c_str(), L"rb")) << member.marker;
            EXPECT_EQ(ReadAll(*io), content) << member.marker;
            EXPECT_TRUE(io->fclose_());
            EXPECT_EQ(FileBytes(path("other.prvt")), content) << "never written, left as it was";
        }
    }

    // Another version of the enciphered form is not opened.
    std::string body = FileBytes(path("twice.xprm")).substr(96);
    for (const Member& member : {kMembers[1], kMembers[2]}) {
        PutFile(path("newer.xprm"), Header(member.marker, 1234, 1010002) + body);
        kirva::testing::LogCapture log;
        auto io = member.make();
        EXPECT_THROW(io->fopen_(widePath("newer.xprm").c_str(), L"rb"), CKirvaRunTime::CRuntimeException)
            << member.marker;
        EXPECT_TRUE(log.containsError(L"CProcessedFileIO failed to process file ")) << member.marker;
        EXPECT_FALSE(io->isOpen());
    }

    // An enciphered file with nothing in its body cannot be opened.
    PutFile(path("empty.xprm"), Header("KIRVA_K", 0));
    CKryptIo io;
    EXPECT_THROW(io.fopen_(widePath("empty.xprm").c_str(), L"rb"), CKirvaRunTime::CRuntimeException);
}
