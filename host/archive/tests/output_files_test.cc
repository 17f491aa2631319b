// Output file names made from document and sheet names, and files that never
// replace what is there.
#include "archive/batch.h"
#include "archive/output_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace sdctool {
namespace {

// SafeNamePart turns any text into one path component, and takes the second argument when nothing
// usable is left, as with "..", blanks or an empty name.
TEST(SafeNamePart, KeepsEveryNameInsideItsDirectory) {
    struct Case {
        std::string name;
        const char* safe;
    };
    // Leading dots go and separators become underscores, so "../x" ends as "_x". Windows device
    // names get an underscore in front, with or without an extension; superscript digits count
    // there too, so COM with a superscript one is reserved while COM with an acute accent is not.
    // The name with a zero byte needs its length of 8 spelled out, or the string would end at
    // "nul". A byte that is not UTF-8 becomes the replacement character.
    const Case cases[] = {
        {"Sheet1", "Sheet1"},
        {"../x", "_x"},
        {"..", "fallback"},
        {".", "fallback"},
        {"a/b", "a_b"},
        {"a\\b", "a_b"},
        {"/etc/passwd", "_etc_passwd"},
        {"", "fallback"},
        {"   ", "fallback"},
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"Lpt9", "_Lpt9"},
        {"COM\xC2\xB9", "_COM\xC2\xB9"},
        {"lpt\xC2\xB3.txt", "_lpt\xC2\xB3.txt"},
        {"COM\xC2\xB4", "COM\xC2\xB4"},
        {"CONSOLE", "CONSOLE"},
        {"tab\there", "tab_here"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"what?*<>|\":", "what_______"},
        {"trailing dot.", "trailing dot"},
        {".hidden", "hidden"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"broken \xFF", "broken \xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeNamePart(c.name, "fallback"), c.safe) << c.name;
}

TEST(SafeNamePart, CutsLongNamesAtACharacterBoundary) {
    std::string longName;
    for (int i = 0; i < 80; ++i) longName += "\xC3\xA4";  // 160 bytes
    // The fallback is one byte long, so returning it by mistake would fail the even-size check
    // below.
    const std::string safe = SafeNamePart(longName, "x");
    EXPECT_LE(safe.size(), kLongestNamePart);
    // Every character here takes two bytes, so an odd size would mean a cut through the middle of
    // one.
    EXPECT_EQ(safe.size() % 2, 0u) << "no character is split";
}

class OutputDirectoryTest : public ::testing::Test {
protected:
    // Process number and test name keep parallel runs apart. What an earlier run left under the
    // same name is removed, and the directory is not created: that is left to Prepare or to the
    // test.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("sdc-out-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(OutputDirectoryTest, HandsOutEachNameOnce) {
    OutputDirectory directory(dir_, false);
    EXPECT_EQ(directory.Reserve({}, "report", ".csv"), "report.csv");
    EXPECT_EQ(directory.Reserve({}, "report", ".csv"), "report-2.csv");
    // The clash ignores case, but the name handed out keeps the spelling asked for. Report-2 would
    // collide with report-2, so the number goes on to 3.
    EXPECT_EQ(directory.Reserve({}, "Report", ".csv"), "Report-3.csv") << "names differing in case only collide";
    EXPECT_EQ(directory.Reserve({}, "report", ".json"), "report.json");
    EXPECT_EQ(directory.Reserve("sub", "report", ".json"), "report.json") << "another folder, another name space";
    // NTFS and APFS ignore case in all of Unicode, not only in ASCII.
    EXPECT_EQ(directory.Reserve({}, "\xC3\x89t\xC3\xA9", ".csv"), "\xC3\x89t\xC3\xA9.csv");
    EXPECT_EQ(directory.Reserve({}, "\xC3\xA9T\xC3\x89", ".csv"), "\xC3\xA9T\xC3\x89-2.csv");
    EXPECT_EQ(directory.Reserve({}, "\xCF\x83", ".csv"), "\xCF\x83.csv");
    EXPECT_EQ(directory.Reserve({}, "\xCE\xA3", ".csv"), "\xCE\xA3-2.csv") << "sigma, small and capital";
}

// The record read at the start, then the lines another run added since; a
// last line not yet whole is taken once it is.
TEST_F(OutputDirectoryTest, ReadsTheRecordAndWhatOthersAddToIt) {
    // The record has to be on disk before Prepare, so this test makes the directory itself. Each
    // temporary stream closes at the end of its statement, which puts its bytes in the file before
    // the next call reads them.
    std::filesystem::create_directories(dir_);
    const RecordedDocument first{"/a/x.sdc", 1, 1, "1", "", "x.json", {{"x.json", 1}}};
    const RecordedDocument second{"/b/x.sdc", 2, 2, "2", "", "x-2.json", {{"x-2.json", 2}}};
    std::ofstream(dir_ / kRecordName, std::ios::binary) << RecordLine(first);
    OutputDirectory directory(dir_, false);
    std::string error;
    ASSERT_TRUE(directory.Prepare(error)) << error;
    // x.json is recorded for /a/x.sdc. It therefore belongs to another document when /b/x.sdc
    // asks, even in capitals, but not when /a/x.sdc asks itself.
    EXPECT_TRUE(directory.RecordedForAnother({}, "X.JSON", "/b/x.sdc", false));
    EXPECT_FALSE(directory.RecordedForAnother({}, "x.json", "/a/x.sdc", false));
    const std::string line = RecordLine(second);
    // The first ten bytes of the line, then the rest further down, imitate another run caught in
    // the middle of its write.
    std::ofstream(dir_ / kRecordName, std::ios::binary | std::ios::app) << line.substr(0, 10);
    directory.ReadNewRecords();
    EXPECT_FALSE(directory.RecordedForAnother({}, "x-2.json", "/a/x.sdc", false)) << "half a line is not taken";
    std::ofstream(dir_ / kRecordName, std::ios::binary | std::ios::app) << line.substr(10);
    directory.ReadNewRecords();
    EXPECT_TRUE(directory.RecordedForAnother({}, "x-2.json", "/a/x.sdc", false));
    // Completing the line also makes the second document findable by its own path.
    ASSERT_TRUE(directory.Recorded("/b/x.sdc"));
    EXPECT_EQ(directory.Recorded("/b/x.sdc")->sha256, "2");
}

// Many documents (or sheets) of one name: each gets the next number, and a
// name of that form taken earlier, or refused, is passed over.
TEST_F(OutputDirectoryTest, NumbersManyNamesOfOneBaseInTurn) {
    OutputDirectory directory(dir_, false);
    EXPECT_EQ(directory.Reserve({}, "x-3", ".json"), "x-3.json");
    // The predicate returns true for a name that may be used; only x-5.json is turned down.
    const auto refused = [](const std::string& name) { return name != "x-5.json"; };
    std::vector<std::string> names;
    // With this many names, starting the search at 2 each time would take some 200 million tries.
    constexpr int kNames = 20000;
    for (int i = 0; i < kNames; ++i) names.push_back(directory.Reserve({}, "x", ".json", '-', refused));
    EXPECT_EQ(names[0], "x.json");
    EXPECT_EQ(names[1], "x-2.json");
    EXPECT_EQ(names[2], "x-4.json");
    EXPECT_EQ(names[3], "x-6.json");
    // The plain name uses up no number, numbering starts at 2, and 3 and 5 are passed over. From
    // the fourth name on, index i gets i + 3, so index 19999 gets 20002, which is kNames + 2.
    EXPECT_EQ(names.back(), "x-" + std::to_string(kNames + 2) + ".json");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(directory.Reserve({}, "x", ".json", '_'), "x_2.json") << "another separator, other names";
    // An exact reservation never adds a number: it fails if the name is taken, here by x.json in
    // another case.
    EXPECT_FALSE(directory.ReserveExact({}, "X.JSON"));
    EXPECT_TRUE(directory.ReserveExact({}, "y.json"));
}

// Reads in binary, so line ends are compared as written. A file that cannot be opened gives an
// empty string.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists hidden and temporary names too, so leftovers show up in the comparisons. The set makes the
// order of the directory listing irrelevant.
std::set<std::string> Names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// The names a reader could take for output. Windows has no unnamed files, so
// there a pending file waits under a random hidden name until the commit.
std::set<std::string> FinalNames(const std::filesystem::path& dir) {
    std::set<std::string> names = Names(dir);
#ifdef _WIN32
    std::erase_if(names, [](const std::string& name) {
        return name.starts_with(".sdcfilter-") && name.ends_with(".part");
    });
#endif
    return names;
}

TEST_F(OutputDirectoryTest, ADocumentsFilesAppearTogetherOrNotAtAll) {
    OutputDirectory directory(dir_, false);
    std::string error;
    ASSERT_TRUE(directory.Prepare(error)) << error;
    const OutputFolder* folder = directory.Folder({}, error);
    ASSERT_NE(folder, nullptr) << error;
    {
        // Each round has its own block, so that DocumentFiles is destroyed, and has cleaned up,
        // before the directory is looked at.
        DocumentFiles files(*folder, false, nullptr);
        for (const char* name : {"a.csv", "b.csv"}) {
            PendingFile* file = files.Add(name, error);
            ASSERT_NE(file, nullptr) << error;
            file->stream() << "first " << name;
            EXPECT_EQ(FinalNames(dir_), std::set<std::string>{}) << "nothing is visible before the commit";
        }
        ASSERT_EQ(files.Commit(error), CommitEnd::committed) << error;
    }
    EXPECT_EQ(Slurp(dir_ / "b.csv"), "first b.csv");
    {
        // The second file's name exists: the first is not kept either.
        std::filesystem::remove(dir_ / "a.csv");
        DocumentFiles files(*folder, false, nullptr);
        // Writing succeeds although b.csv exists; the clash is reported only by Commit.
        for (const char* name : {"a.csv", "b.csv"}) files.Add(name, error)->stream() << "second";
        EXPECT_EQ(files.Commit(error), CommitEnd::exists);
        EXPECT_NE(error.find("b.csv: exists already"), std::string::npos) << error;
    }
    // Uses Names rather than FinalNames, as after the block even a hidden temporary file would be
    // a leftover.
    EXPECT_EQ(Names(dir_), std::set<std::string>{"b.csv"}) << "no temporary file and no half of the document";
    EXPECT_EQ(Slurp(dir_ / "b.csv"), "first b.csv");
    {
        // With true as the second argument existing files are replaced. Here a.csv is missing and
        // b.csv is present, so one commit covers both a new file and a replaced one.
        DocumentFiles files(*folder, true, nullptr);
        for (const char* name : {"a.csv", "b.csv"}) files.Add(name, error)->stream() << "forced";
        ASSERT_EQ(files.Commit(error), CommitEnd::committed) << error;
    }
    EXPECT_EQ(Slurp(dir_ / "b.csv"), "forced");
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"a.csv", "b.csv"}));
    {
        // Dropped before its commit: nothing of it stays.
        DocumentFiles files(*folder, false, nullptr);
        files.Add("c.csv", error)->stream() << "never";
    }
    EXPECT_EQ(Names(dir_), (std::set<std::string>{"a.csv", "b.csv"}));
}

TEST_F(OutputDirectoryTest, ManySheetsDoNotHoldADescriptorEach) {
    OutputDirectory directory(dir_, false);
    std::string error;
    ASSERT_TRUE(directory.Prepare(error)) << error;
    const OutputFolder* folder = directory.Folder({}, error);
    ASSERT_NE(folder, nullptr) << error;
    // All files stay pending in this one object until the commit, which is what would exhaust the
    // descriptors if each were held open.
    DocumentFiles files(*folder, false, nullptr);
    constexpr int kSheets = 1500;  // above the usual limit of 1024 descriptors
    for (int i = 0; i < kSheets; ++i) {
        PendingFile* file = files.Add("s" + std::to_string(i) + ".csv", error);
        ASSERT_NE(file, nullptr) << i << ": " << error;
        file->stream() << i;
    }
    ASSERT_EQ(files.Commit(error), CommitEnd::committed) << error;
    // The exact count also shows that no temporary file is left beside the sheets.
    EXPECT_EQ(Names(dir_).size(), size_t{kSheets});
    EXPECT_EQ(Slurp(dir_ / "s1499.csv"), "1499");
}

TEST_F(OutputDirectoryTest, TheBudgetStopsTheWritesOfADocument) {
    OutputDirectory directory(dir_, false);
    std::string error;
    ASSERT_TRUE(directory.Prepare(error)) << error;
    const OutputFolder* folder = directory.Folder({}, error);
    ASSERT_NE(folder, nullptr) << error;
    // One budget serves all files of the document. Each file gets 90000 bytes, which fits alone,
    // but the two together come to 180000 and pass the limit of 100000.
    OutputBudget budget;
    budget.limit = 100000;
    int told = 0;
    budget.onExceeded = [&told] { ++told; };
    DocumentFiles files(*folder, false, &budget);
    const std::string block(30000, 'x');
    for (const char* name : {"a.csv", "b.csv"}) {
        PendingFile* file = files.Add(name, error);
        for (int i = 0; i < 3; ++i) file->stream() << block;
    }
    EXPECT_EQ(files.Commit(error), CommitEnd::budgetSpent);
    // The callback runs once for the document, however many writes are refused after the limit is
    // passed.
    EXPECT_EQ(told, 1);
    EXPECT_NE(error.find("--max-output"), std::string::npos) << error;
}

TEST_F(OutputDirectoryTest, PreparesAMissingDirectoryButNotAFile) {
    std::string error;
    // Neither dir_ nor the folder below it exists yet, so Prepare has to create both levels. The
    // next line relies on that when it puts a file in dir_.
    EXPECT_TRUE(OutputDirectory(dir_ / "deeper", false).Prepare(error)) << error;
    std::ofstream(dir_ / "plain") << "x";
    EXPECT_FALSE(OutputDirectory(dir_ / "plain", false).Prepare(error));
    EXPECT_NE(error.find("not a directory"), std::string::npos);
}

TEST_F(OutputDirectoryTest, SubfoldersAreNeverLinksFollowed) {
    OutputDirectory directory(dir_, false);
    std::string error;
    ASSERT_TRUE(directory.Prepare(error)) << error;
    // The link's target lies beside dir_, out of reach of TearDown, so the test removes it itself,
    // also when it is skipped.
    const auto outside = dir_.parent_path() / (dir_.filename().string() + "-outside");
    std::filesystem::create_directories(outside);
    std::error_code linkError;
    std::filesystem::create_directory_symlink(outside, dir_ / "planted", linkError);
    if (linkError) {
        std::filesystem::remove_all(outside);
        GTEST_SKIP() << "no symbolic links here: " << linkError.message();
    }
    // The link stands in the middle of the path, so checking only the last component would miss
    // it.
    EXPECT_EQ(directory.Folder("planted/deeper", error), nullptr);
    EXPECT_NE(error.find("planted: a link or a file stands there"), std::string::npos) << error;
    // An empty target proves that "deeper" was not created through the link before the refusal.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove_all(outside);
    // Ordinary missing folders are created level by level, so the refusal above is due to the link
    // and not to the nesting.
    const OutputFolder* made = directory.Folder("a/b", error);
    ASSERT_NE(made, nullptr) << error;
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a" / "b"));
}

TEST(PathList, OneAPathALine) {
    // A carriage return before the line end is dropped and an empty line skipped, but spaces
    // belong to the path, so a line of two spaces is kept. The last path counts without a line
    // end.
    std::istringstream in("a.sdc\r\n\nb c.sdc\n  \nlast.sdc");
    EXPECT_EQ(ReadPathList(in), (std::vector<std::string>{"a.sdc", "b c.sdc", "  ", "last.sdc"}));
}

}  // namespace
}  // namespace sdctool
