// The output folder's record, the digest that names an input in it, and the
// times of the manifest.
#include "archive/output_record.h"
#include "archive/file_identity.h"
#include "archive/sha256.h"

#include <gtest/gtest.h>

namespace sdctool {
namespace {

std::string Digest(const std::string& text) {
    Sha256 hash;
    hash.Add(text.data(), text.size());
    return hash.HexDigest();
}

TEST(Sha256Test, GivesTheStandardDigests) {
    EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Digest(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // Fed in pieces that straddle the blocks, the same digest.
    const std::string text(300, 'q');
    Sha256 pieces;
    for (size_t at = 0; at < text.size(); at += 7) pieces.Add(text.data() + at, std::min<size_t>(7, text.size() - at));
    EXPECT_EQ(pieces.HexDigest(), Digest(text));
}

// Names are bytes: tabs, line feeds, '%' and bytes that are not UTF-8 come back as they were.
TEST(OutputRecordTest, ALineGivesBackWhatItRecorded) {
    const RecordedDocument document{
        "/archive/a\tb\n%41\xff.sdc",           4608, -1500000000, std::string(64, 'e'), "sub/dir", "a_b",
        {{"a_b-S 1.csv", 12}, {"a_b-%.csv", 0}}};
    const std::string line = RecordLine(document);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    RecordedDocument read;
    ASSERT_TRUE(ParseRecordLine(line.substr(0, line.size() - 1), read));
    EXPECT_EQ(read.path, document.path);
    EXPECT_EQ(read.size, document.size);
    EXPECT_EQ(read.modifiedNanoseconds, document.modifiedNanoseconds);
    EXPECT_EQ(read.sha256, document.sha256);
    EXPECT_EQ(read.folder, document.folder);
    EXPECT_EQ(read.target, document.target);
    EXPECT_EQ(read.files, document.files);
    for (const std::string bad : {std::string(), std::string("other\tline"), line.substr(0, line.size() / 2),
                                  line.substr(0, line.find("a_b-S")) + "name-without-size"}) {
        EXPECT_FALSE(ParseRecordLine(bad, read)) << bad;
    }
}

// The latest line of a document wins; a file recorded later for another
// document is that one's; a last line cut short (a killed run) is not read.
TEST(OutputRecordTest, TheLatestLineSaysWhoseAFileIs) {
    const RecordedDocument a{"/a/x.sdc", 1, 1, "1", "", "x.json", {{"x.json", 1}}};
    RecordedDocument b{"/b/x.sdc", 2, 2, "2", "", "x-2.json", {{"x-2.json", 2}}};
    RecordedDocument aAgain = a;
    aAgain.size = 3;
    const RecordedDocument cut{"/c/x.sdc", 2, 2, "2", "", "X.JSON", {{"X.JSON", 2}}};
    OutputRecords records;
    const std::string cutLine = RecordLine(cut);
    records.Load(RecordLine(a) + RecordLine(b) + RecordLine(aAgain) + "junk\n" + cutLine.substr(0, cutLine.size() - 1));
    ASSERT_NE(records.Latest("/a/x.sdc"), nullptr);
    EXPECT_EQ(records.Latest("/a/x.sdc")->size, 3u);
    EXPECT_EQ(records.Latest("/c/x.sdc"), nullptr);
    ASSERT_NE(records.OwnerOfFile("", "X.json"), nullptr) << "compared as a file system that ignores case";
    EXPECT_EQ(*records.OwnerOfFile("", "X.json"), "/a/x.sdc");
    EXPECT_EQ(*records.OwnerOfTarget("", "x-2.json"), "/b/x.sdc");
    EXPECT_EQ(records.OwnerOfFile("sub", "x.json"), nullptr);
}

TEST(UtcTimeTextTest, WritesRfc3339) {
    EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(UtcTimeText(951782400123000000), "2000-02-29T00:00:00.123Z");
    EXPECT_EQ(UtcTimeText(-1), "1969-12-31T23:59:59.999999999Z");
    EXPECT_EQ(UtcTimeText(4102444799000000001), "2099-12-31T23:59:59.000000001Z");
}

}  // namespace
}  // namespace sdctool
