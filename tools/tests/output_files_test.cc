// Output file names made from document and sheet names, and files that never
// replace what is there.
#include "batch.h"
#include "output_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace sdctool {
namespace {

TEST(SafeNamePart, KeepsEveryNameInsideItsDirectory) {
    struct Case {
        std::string name;
        const char* safe;
    };
    // Separators and other forbidden characters become one underscore each, so the seven in
    // "what?*<>|\":" give seven. Leading dots go, which turns "../x" into "_x", and a name with
    // nothing left gives the fallback. Device names get an underscore in any case and with an
    // extension, but "CONSOLE" is not one. The invalid byte FF becomes the replacement character
    // EF BF BD.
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
    const std::string safe = SafeNamePart(longName, "x");
    EXPECT_LE(safe.size(), kLongestNamePart);
    // Every character here takes two bytes, so an odd length would mean that the cut fell inside
    // one.
    EXPECT_EQ(safe.size() % 2, 0u) << "no character is split";
}

class OutputDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("sdc-out-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Only clears what an earlier run left; the folder is not created, so a test that needs it
        // has to make it.
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(OutputDirectoryTest, HandsOutEachNameOnce) {
    OutputDirectory directory(dir_, false);
    EXPECT_EQ(directory.Reserve("report", ".csv"), dir_ / "report.csv");
    EXPECT_EQ(directory.Reserve("report", ".csv"), dir_ / "report-2.csv");
    // The count goes on across spellings: "report" and "report-2" are taken, so "Report" gets 3.
    // On a file system that ignores case they would be the same file.
    EXPECT_EQ(directory.Reserve("Report", ".csv"), dir_ / "Report-3.csv") << "names differing in case only collide";
    EXPECT_EQ(directory.Reserve("report", ".json"), dir_ / "report.json");
}

TEST_F(OutputDirectoryTest, NeverReplacesAFileUnlessForced) {
    OutputDirectory directory(dir_, false);
    std::string error;
    ASSERT_TRUE(directory.Prepare(error)) << error;
    const auto target = dir_ / "a.csv";
    {
        OutputFile file(directory, target);
        ASSERT_TRUE(file.Open(error)) << error;
        file.stream() << "first";
        ASSERT_TRUE(file.Publish(error)) << error;
    }
    {
        OutputFile file(directory, target);
        EXPECT_FALSE(file.Open(error));
        EXPECT_NE(error.find("exists"), std::string::npos);
    }
    {
        // The file appears while the output is being written: still not replaced.
        OutputFile file(directory, dir_ / "b.csv");
        ASSERT_TRUE(file.Open(error)) << error;
        file.stream() << "mine";
        // The unnamed stream closes at the end of this statement, so the rival file is complete on
        // disk before Publish runs.
        std::ofstream(dir_ / "b.csv") << "theirs";
        EXPECT_FALSE(file.Publish(error));
    }
    std::stringstream b;
    b << std::ifstream(dir_ / "b.csv").rdbuf();
    EXPECT_EQ(b.str(), "theirs");

    // The same target that was refused above is replaced once the directory is opened with force.
    OutputDirectory forced(dir_, true);
    {
        OutputFile file(forced, target);
        ASSERT_TRUE(file.Open(error)) << error;
        file.stream() << "second";
        ASSERT_TRUE(file.Publish(error)) << error;
    }
    std::stringstream a;
    a << std::ifstream(target).rdbuf();
    EXPECT_EQ(a.str(), "second");
    // No temporary is left behind, published or not.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().extension(), ".csv") << entry.path();
        ++files;
    }
    // Just a.csv and b.csv. The count also catches a leftover that happens to end in .csv, which
    // the check of the extension would let through.
    EXPECT_EQ(files, 2u);
}

TEST_F(OutputDirectoryTest, PreparesAMissingDirectoryButNotAFile) {
    std::string error;
    // The parent folder does not exist yet either, so Prepare has to create both levels. The next
    // line relies on that when it writes "plain" into the parent.
    EXPECT_TRUE(OutputDirectory(dir_ / "deeper", false).Prepare(error)) << error;
    std::ofstream(dir_ / "plain") << "x";
    EXPECT_FALSE(OutputDirectory(dir_ / "plain", false).Prepare(error));
    EXPECT_NE(error.find("not a directory"), std::string::npos);
}

TEST(PathList, OneAPathALine) {
    std::istringstream in("a.sdc\r\n\nb c.sdc\n  \nlast.sdc");
    // A line of blanks is a name and is kept, unlike an empty line, and the last path counts
    // without a line feed after it.
    EXPECT_EQ(ReadPathList(in), (std::vector<std::string>{"a.sdc", "b c.sdc", "  ", "last.sdc"}));
}

}  // namespace
}  // namespace sdctool
