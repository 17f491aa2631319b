// The compound storage as the filter uses it: named streams opened through
// slot 6 of the storage, read, positioned and closed through their own slots.
#include "compound/compound_storage.h"
#include "compound/compound_writer.h"
#include "compound/library_messages.h"

#include <sdcfilter/compound.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

namespace sdchost {
namespace {

// Since 7 is odd, `i * 7` alone would repeat every 256 bytes and a swapped block could go
// unnoticed. The shifted term moves each following run of 256 up by one: with seed 1, byte 0 is 1
// and byte 256 is 1 + 1792 + 1, which is 2 after the cut to eight bits.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// What the filter hands to slot 6: the storage pointer and the name behind it.
std::vector<uint8_t> Request(HostStream* storage, const std::string& name) {
    // The extra zeroed byte ends the name. With 8-byte pointers, "VersionList" makes 8 + 11 + 1 =
    // 20 bytes.
    std::vector<uint8_t> request(sizeof storage + name.size() + 1, 0);
    std::memcpy(request.data(), &storage, sizeof storage);
    std::memcpy(request.data() + sizeof storage, name.data(), name.size());
    return request;
}

// Gives null when the open is refused, whatever was left in `stream`. A stream that does open is
// the caller's to close.
HostStream* OpenNamed(HostStream* storage, const std::string& name) {
    HostStream* stream = nullptr;
    const auto request = Request(storage, name);
    const uint32_t result =
        storage->methods->openSubStream(&stream, SDC_SUBSTREAM_KIND, request.data(), SDC_SUBSTREAM_FLAG);
    return result == 0 ? stream : nullptr;
}

// Reads from the current position until a call fails or gives nothing. A failure therefore looks
// like an early end, which the callers notice when they compare the bytes. `piece` must not be
// zero, or nothing is read.
std::vector<uint8_t> ReadAll(HostStream* stream, uint32_t piece) {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> buffer(piece);
    for (;;) {
        uint32_t got = 0;
        if (stream->methods->read(stream, buffer.data(), piece, &got) != 0 || got == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    return bytes;
}

// Every test in this fixture gets a freshly written file of its own. The process id and the test's
// name are in the path, so tests running side by side do not overwrite each other's file.
class CompoundStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests refer to these by index (0, 1 and 3), so the order matters as well as the
        // contents.
        streams_ = {
            {"StarCalcDocument", Pattern(70000, 1)},  // big blocks
            {"SfxStyleSheets", Pattern(300, 2)},      // the small-block stream
            {"SfxDocumentInfo", {}},                  // empty
            {"VersionList", Pattern(4096, 3)},        // exactly the small-block limit
        };
        path_ = (std::filesystem::temp_directory_path() /
                 ("sdc-compound-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sdc"))
                    .string();
        std::string error;
        // A fatal failure here makes gtest skip the test body, so no test runs against a file that
        // was not written.
        ASSERT_TRUE(WriteCompoundFile(path_, streams_, error)) << error;
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. A failed open is reported here and comes back as null.
    std::unique_ptr<CompoundStorage> Open(CompoundStorageOptions options = {}) {
        std::string error;
        auto storage = CompoundStorage::OpenFile(path_, error, options);
        EXPECT_TRUE(storage) << error;
        return storage;
    }

    std::vector<NamedStream> streams_;
    std::string path_;
};

TEST_F(CompoundStorageTest, EveryWrittenStreamReadsBackWhole) {
    auto storage = Open();
    for (const NamedStream& written : streams_) {
        // The sizes cover single bytes, reads that drift across 512-byte boundaries, a plain power
        // of two, and one request larger than the longest stream (70000 bytes). The stream is
        // opened anew for each size, so every pass starts at its beginning.
        for (uint32_t piece : {1u, 511u, 2048u, 100000u}) {
            HostStream* stream = OpenNamed(storage->storage(), written.name);
            ASSERT_NE(stream, nullptr) << written.name;
            EXPECT_EQ(ReadAll(stream, piece), written.bytes) << written.name << " in pieces of " << piece;
            EXPECT_EQ(stream->methods->close(stream), 0u);
        }
    }
    EXPECT_EQ(storage->openStreamCount(), 0);
}

TEST_F(CompoundStorageTest, ListsItsStreams) {
    auto storage = Open();
    auto names = storage->StreamNames();
    // Sorted first, so the test does not depend on the order in which the storage lists its
    // streams.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"SfxDocumentInfo", "SfxStyleSheets", "StarCalcDocument",
                                               "VersionList"}));
    EXPECT_EQ(storage->ReadStream("SfxStyleSheets"), streams_[1].bytes);
    EXPECT_FALSE(storage->ReadStream("Nothing"));
}

TEST_F(CompoundStorageTest, PositionsThroughBothMethodWidths) {
    auto storage = Open();
    HostStream* stream = OpenNamed(storage->storage(), "StarCalcDocument");
    ASSERT_NE(stream, nullptr);
    const auto& expected = streams_[0].bytes;

    ASSERT_EQ(stream->methods->seek(stream, 0, 65000), 0u);
    uint32_t position = 0;
    ASSERT_EQ(stream->methods->tell(stream, &position), 0u);
    EXPECT_EQ(position, 65000u);
    uint8_t bytes[8] = {};
    uint32_t got = 0;
    ASSERT_EQ(stream->methods->read(stream, bytes, sizeof bytes, &got), 0u);
    ASSERT_EQ(got, 8u);
    EXPECT_EQ(0, std::memcmp(bytes, expected.data() + 65000, 8));

    // Moves the same stream with the 64-bit methods after the 32-bit ones; the plain read below
    // must then follow the new position.
    ASSERT_EQ(stream->methods->seek64(stream, 0, 12), 0u);
    uint64_t position64 = 0;
    ASSERT_EQ(stream->methods->tell64(stream, &position64), 0u);
    EXPECT_EQ(position64, 12u);
    ASSERT_EQ(stream->methods->read(stream, bytes, 4, &got), 0u);
    EXPECT_EQ(0, std::memcmp(bytes, expected.data() + 12, 4));
    // Going backwards from the current position.
    ASSERT_EQ(stream->methods->seek(stream, 1, static_cast<uint32_t>(-6)), 0u);
    ASSERT_EQ(stream->methods->tell(stream, &position), 0u);
    // Reading 4 bytes at 12 left the position at 16, and 6 back from there is 10. The offset is
    // passed as unsigned, so -6 travels as 4294967290 and has to be taken as signed.
    EXPECT_EQ(position, 10u);
    stream->methods->close(stream);
}

TEST_F(CompoundStorageTest, ReadingAtOrPastTheEndGivesNoBytes) {
    auto storage = Open();
    HostStream* stream = OpenNamed(storage->storage(), "SfxStyleSheets");
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[64];
    // A value no read here could give, so a call that leaves the count untouched is noticed.
    uint32_t got = 99;
    ASSERT_EQ(stream->methods->seek(stream, 0, 290), 0u);
    ASSERT_EQ(stream->methods->read(stream, buffer, sizeof buffer, &got), 0u);
    // The stream has 300 bytes, so only 10 of the 64 asked for remain after 290.
    EXPECT_EQ(got, 10u) << "a read is cut at the end of the stream";
    ASSERT_EQ(stream->methods->read(stream, buffer, sizeof buffer, &got), 0u);
    EXPECT_EQ(got, 0u);
    // A seek beyond the end is allowed; reading there finds nothing.
    ASSERT_EQ(stream->methods->seek(stream, 0, 100000), 0u);
    ASSERT_EQ(stream->methods->read(stream, buffer, sizeof buffer, &got), 0u);
    EXPECT_EQ(got, 0u);
    // From 100000, going back 200000 would land at -100000, which must be refused rather than
    // wrapped to a huge position.
    EXPECT_NE(stream->methods->seek(stream, 1, static_cast<uint32_t>(-200000)), 0u) << "before the start";
    stream->methods->close(stream);

    // An empty stream must open like the others; only reading it gives no bytes.
    HostStream* empty = OpenNamed(storage->storage(), "SfxDocumentInfo");
    ASSERT_NE(empty, nullptr);
    got = 99;
    ASSERT_EQ(empty->methods->read(empty, buffer, sizeof buffer, &got), 0u);
    EXPECT_EQ(got, 0u);
    empty->methods->close(empty);
}

TEST_F(CompoundStorageTest, RefusesWhatItCannotOpen) {
    auto storage = Open();
    HostStream* storageStream = storage->storage();
    // Starts as a pointer that is not null, so the check below proves that a refused open clears
    // it. It is never followed.
    HostStream* stream = reinterpret_cast<HostStream*>(0x1);
    const auto missing = Request(storageStream, "NoSuchStream");
    EXPECT_NE(storageStream->methods->openSubStream(&stream, SDC_SUBSTREAM_KIND, missing.data(), 1), 0u);
    EXPECT_EQ(stream, nullptr);

    const auto good = Request(storageStream, "VersionList");
    EXPECT_NE(storageStream->methods->openSubStream(&stream, 12, good.data(), 1), 0u) << "another kind";

    // The copy holds the same functions at another address, so a check that compared only the
    // entries would let this storage through.
    HostStreamMethods otherMethods = *storageStream->methods;
    HostStream foreign{&otherMethods};
    const auto foreignRequest = Request(&foreign, "VersionList");
    EXPECT_NE(storageStream->methods->openSubStream(&stream, SDC_SUBSTREAM_KIND, foreignRequest.data(), 1), 0u)
        << "a storage that is not one of ours";
    EXPECT_NE(storageStream->methods->openSubStream(&stream, SDC_SUBSTREAM_KIND, nullptr, 1), 0u);
    // None of the refused requests may leave a stream counted as open.
    EXPECT_EQ(storage->openStreamCount(), 0);
}

TEST_F(CompoundStorageTest, StreamNamesCompareWithoutCase) {
    auto storage = Open();
    HostStream* stream = OpenNamed(storage->storage(), "versionlist");
    ASSERT_NE(stream, nullptr);
    // Comparing the contents shows that the differently cased name reached the right stream, not
    // merely some stream.
    EXPECT_EQ(ReadAll(stream, 1000), streams_[3].bytes);
    stream->methods->close(stream);
}

TEST_F(CompoundStorageTest, QueriesAnswerAsConfigured) {
    struct Case {
        PositionMethods positions;
        uint32_t expected24;
    };
    // The storage and a stream opened from it must give the same answer, so both are asked under
    // each setting.
    for (const Case c : {Case{PositionMethods::bits32, 1}, Case{PositionMethods::bits64, 0}}) {
        auto storage = Open({c.positions});
        HostStream* s = storage->storage();
        EXPECT_EQ(s->methods->query(s, SDC_QUERY_STREAM_REFUSED, 0), 0u) << "the storage is readable";
        EXPECT_EQ(s->methods->query(s, SDC_QUERY_32BIT_POSITIONS, 0), c.expected24);
        HostStream* stream = OpenNamed(s, "StarCalcDocument");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->methods->query(stream, SDC_QUERY_32BIT_POSITIONS, 0), c.expected24);
        stream->methods->close(stream);
    }
}

TEST_F(CompoundStorageTest, StreamsLeftOpenAreReleasedWithTheStorage) {
    auto storage = Open();
    // Opening one name twice gives two separate streams, each counted. The pointers are dropped on
    // purpose, leaving the storage as the only one that can release them.
    ASSERT_NE(OpenNamed(storage->storage(), "StarCalcDocument"), nullptr);
    ASSERT_NE(OpenNamed(storage->storage(), "StarCalcDocument"), nullptr);
    EXPECT_EQ(storage->openStreamCount(), 2);
    storage.reset();  // must not leak or crash; checked under the sanitizers and valgrind
}

TEST(CompoundFileErrors, SayWhatIsWrong) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string plain = (dir / ("sdc-plain-" + std::to_string(::getpid()) + ".txt")).string();
    // The unnamed ofstream is destroyed at the end of this statement, so the text is written out
    // and the file closed before it is opened below.
    std::ofstream(plain) << "just some text, certainly not a compound file\n";
    std::string error;
    EXPECT_FALSE(CompoundStorage::OpenFile(plain, error));
    EXPECT_NE(error.find("not a compound file"), std::string::npos) << error;
    std::filesystem::remove(plain);

    // Cleared before each attempt, so a message left by the previous one cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(CompoundStorage::OpenFile((dir / "sdc-does-not-exist.sdc").string(), error));
    EXPECT_FALSE(error.empty());

    error.clear();
    EXPECT_FALSE(CompoundStorage::OpenImage({}, error));
    EXPECT_FALSE(error.empty());
}

TEST(CompoundImage, RoundTripsInMemory) {
    // The sizes fall on either side of the 4096-byte small-block limit, so both ways of storing a
    // stream pass through memory.
    const std::vector<NamedStream> streams = {{"A", Pattern(10, 9)}, {"B", Pattern(9000, 4)}};
    const auto image = BuildCompoundImage(streams);
    ASSERT_FALSE(image.empty());
    std::string error;
    auto storage = CompoundStorage::OpenImage(image, error);
    ASSERT_TRUE(storage) << error;
    EXPECT_EQ(storage->ReadStream("A"), streams[0].bytes);
    EXPECT_EQ(storage->ReadStream("B"), streams[1].bytes);
}

TEST(CompoundCInterface, OpensAndReportsFailures) {
    char message[64] = "unchanged";
    EXPECT_EQ(SdcCompoundOpen("/nonexistent/dir/x.sdc", message, sizeof message), nullptr);
    EXPECT_STRNE(message, "unchanged");
    char tiny[4];
    EXPECT_EQ(SdcCompoundOpen("/nonexistent/dir/x.sdc", tiny, sizeof tiny), nullptr);
    // Four bytes hold three characters and the closing zero. The buffer starts uninitialised, so
    // the length is right only if that zero was written.
    EXPECT_EQ(std::strlen(tiny), 3u) << "the message is cut to the buffer";

    const std::string path =
        (std::filesystem::temp_directory_path() / ("sdc-capi-" + std::to_string(::getpid()) + ".sdc")).string();
    std::string error;
    ASSERT_TRUE(WriteCompoundFile(path, {{"StarCalcDocument", Pattern(5, 5)}}, error)) << error;
    // Passing no message buffer is allowed; the caller then learns only whether the open worked.
    SdcCompoundFile* file = SdcCompoundOpen(path.c_str(), nullptr, 0);
    ASSERT_NE(file, nullptr);
    HostStream* stream = OpenNamed(SdcCompoundStorage(file), "StarCalcDocument");
    ASSERT_NE(stream, nullptr);
    // Five bytes in pieces of three arrive as 3, then 2, then an empty read that ends the loop.
    EXPECT_EQ(ReadAll(stream, 3), Pattern(5, 5));
    stream->methods->close(stream);
    SdcCompoundClose(file);
    std::filesystem::remove(path);
}

}  // namespace
// A long message of the library is cut at a word, never inside a
// parenthesis (the document's message quotes it in parentheses of its own).
TEST(LibraryMessageBound, CutsAtAWordOutsideParentheses) {
    // The ellipsis in UTF-8. Its three bytes come on top of `most`, which bounds only the text
    // kept before it.
    const std::string mark = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        size_t most;
        std::string bounded;
    };
    // In the second case the last space within 12 bytes is at 12, inside the parenthesis opened at
    // 8; the cut moves back to 8 and then drops the space before it, leaving "aaa bbb". In the
    // fifth there is no space and byte 4 is the second half of a character, so the cut steps back
    // to 3. In the last the parenthesis opens at 0, so nothing but the mark is left.
    const Case cases[] = {
        {"short enough", 12, "short enough"},
        {"aaa bbb (ccc ddd eee)", 12, "aaa bbb" + mark},
        {"aa (b) cc dd", 9, "aa (b) cc" + mark},
        {"abcdefghij", 5, "abcde" + mark},
        {"caf\xC3\xA9\xC3\xA9\xC3\xA9", 4, "caf" + mark},
        {"(all of it in one parenthesis)", 10, mark},
    };
    for (const Case& c : cases) EXPECT_EQ(sdchost::BoundedMessage(c.text, c.most), c.bounded) << c.text;
    // Long enough to pass the 400-byte limit of a collected message. The last space within it is
    // at 11, just before the parenthesis, so the text ends after "bad".
    const std::string said(500, 'x');
    sdchost::LibraryMessages messages;
    messages.Add("libgsf", "bad (" + said + ")");
    EXPECT_EQ(messages.Summary(), "libgsf: bad" + mark);
}

}  // namespace sdchost
