// What archive users reach for: a manifest of the run, directories walked
// with their layout mirrored under the output directory.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <set>

namespace sdce2e {
namespace {

using nlohmann::json;

// Builds small documents under the inherited dir_, runs the convert command on them and checks
// what it leaves behind. Each test writes its inputs, calls RunCommand, then compares the exit
// status, the messages and the files found under out_. Tree turns an output folder into a set of
// relative paths, and ManifestLines turns a manifest into parsed objects, so neither check depends
// on the order in which parallel work happens to finish. SetUp gives out_ a path but does not
// create the folder; a test that needs it beforehand makes it.
class ArchiveRunsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        out_ = dir_ / "out";
    }
    std::set<std::string> Tree(const std::filesystem::path& root) const {
        std::set<std::string> paths;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (IsOutputRecord(entry.path())) continue;
            // Paths are relative to root with forward slashes, and a folder ends in a slash:
            // out/sub becomes "sub/" and out/sub/B-S.csv becomes "sub/B-S.csv". An empty folder
            // therefore shows up in a comparison as well.
            paths.insert(entry.path().lexically_relative(root).generic_string() + (entry.is_directory() ? "/" : ""));
        }
        return paths;
    }
    std::vector<json> ManifestLines(const std::filesystem::path& path) const {
        std::vector<json> lines;
        std::istringstream in(Slurp(path));
        // json::parse throws on a line that is not complete JSON, so a blank or torn line fails
        // the test. The line feed that ends the last line gives no extra entry.
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }
    std::filesystem::path out_;
};

TEST_F(ArchiveRunsTest, TheManifestHasALinePerDocumentAsItFinishes) {
    sdctest::Document two = OneColumn("First", {"a", "b"});
    two.sheet("Second").column(1).number(0, 2);
    const std::string good = Write("two.sdc", two);
    const std::string garbage = WriteBytes("garbage.sdc", "no compound file");
    sdctest::Document tall;
    // Row numbers are 16 bits wide and count from 0, so 65535 is the last one there is. The
    // document can still be read, but the run is expected to call it damaged, with status 7 and
    // one output file.
    tall.sheet("Tall").column(0).number(65535, 1);
    const std::string damaged = Write("tall.sdc", tall);
    const auto manifest = dir_ / "manifest.jsonl";
    const std::vector<std::string> arguments{"convert", "--to", "csv", "--output-dir", out_.string(), "--manifest",
                                             manifest.string(), good, garbage, damaged};
    const CommandResult first = RunCommand(arguments);
    EXPECT_EQ(first.status, 2) << first.err;
    auto lines = ManifestLines(manifest);
    ASSERT_EQ(lines.size(), 3u) << Slurp(manifest);
    std::map<std::string, json> byPath;
    // Lines are looked up by path because they come in the order the documents finish. A path
    // without a line would get a null entry here, on which the checks below fail.
    for (const json& line : lines) byPath[line["path"]] = line;
    const json& converted = byPath[good];
    EXPECT_EQ(converted["status"], "converted");
    EXPECT_EQ(converted["exitStatus"], 0);
    EXPECT_EQ(converted["message"], "");
    EXPECT_EQ(converted["outputs"], json::array({(out_ / "two-First.csv").string(), (out_ / "two-Second.csv").string()}));
    EXPECT_EQ(converted["sheets"], 2);
    // Two texts on the first sheet and one number on the second make 3; the empty place in front
    // of that number is not counted.
    EXPECT_EQ(converted["cells"], 3);
    EXPECT_EQ(converted["bytes"], Slurp(out_ / "two-First.csv").size() + Slurp(out_ / "two-Second.csv").size());
    EXPECT_TRUE(converted["seconds"].is_number());
    EXPECT_EQ(byPath[garbage]["status"], "failed");
    EXPECT_EQ(byPath[garbage]["exitStatus"], 2);
    EXPECT_NE(byPath[garbage]["message"].get<std::string>().find("not a compound file"), std::string::npos);
    EXPECT_EQ(byPath[garbage]["outputs"], json::array());
    EXPECT_EQ(byPath[damaged]["status"], "damaged");
    EXPECT_EQ(byPath[damaged]["exitStatus"], 7);
    EXPECT_NE(byPath[damaged]["message"].get<std::string>().find("a cell in the last possible row"), std::string::npos);
    EXPECT_EQ(byPath[damaged]["outputs"].size(), 1u);

    // A second run appends; what is there is skipped.
    std::vector<std::string> again = arguments;
    again.push_back("--skip-existing");
    const CommandResult second = RunCommand(again);
    // The damaged document left a file in the first run, so it is skipped along with the good one.
    // The garbage left none, so it is tried again and fails again: 0 converted, 2 skipped, 1
    // failed.
    EXPECT_NE(second.err.find("converted 0 of 3 documents, 2 skipped, 1 failed"), std::string::npos) << second.err;
    lines = ManifestLines(manifest);
    ASSERT_EQ(lines.size(), 6u);
    size_t skipped = 0;
    // Indexes 3 to 5 are the lines the second run appended after the first three. They are
    // counted, not compared by position, since their order is not fixed.
    for (size_t i = 3; i < 6; ++i) skipped += lines[i]["status"] == "skipped" ? 1 : 0;
    EXPECT_EQ(skipped, 2u);
}

TEST_F(ArchiveRunsTest, RecursiveRunsMirrorTheFoldersGiven) {
    const auto in = dir_ / "in";
    std::filesystem::create_directories(in / "sub" / "deeper");
    Write("in/a.sdc", OneColumn("S", {"a"}));
    Write("in/sub/B.SDC", OneColumn("S", {"b"}));
    Write("in/sub/deeper/c.sdc", OneColumn("S", {"c"}));
    // This is a real document under another extension, taken because of --include "*.dat". B.SDC
    // above needs no such pattern, its capitals notwithstanding, and notes.txt matches nothing.
    Write("in/sub/other.dat", OneColumn("S", {"other"}));
    WriteBytes("in/sub/notes.txt", "not a document");
    std::filesystem::create_directories(dir_ / "elsewhere");
    Write("elsewhere/linked.sdc", OneColumn("S", {"linked"}));
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", in / "link");
    const std::string single = Write("single.sdc", OneColumn("S", {"single"}));

    const CommandResult result = RunCommand({"convert", "--to", "csv", "-r", "--include", "*.dat", "--output-dir",
                                             out_.string(), in.string(), single});
    EXPECT_EQ(result.status, 0) << result.err;
    // The name of the folder given is not repeated: in/sub/deeper/c.sdc becomes
    // sub/deeper/c-S.csv, without "in/". A document named directly, like single.sdc, lands at the
    // top.
    EXPECT_EQ(Tree(out_), (std::set<std::string>{"a-S.csv", "single-S.csv", "sub/", "sub/B-S.csv", "sub/other-S.csv",
                                                  "sub/deeper/", "sub/deeper/c-S.csv"}))
        << "links are not followed, other files are left alone";
    EXPECT_EQ(Slurp(out_ / "sub" / "deeper" / "c-S.csv"), "c\r\n");
    EXPECT_NE(result.err.find("converted 5 of 5 documents"), std::string::npos) << result.err;
}

TEST_F(ArchiveRunsTest, ALinkPlantedInTheOutputTreeIsNotFollowed) {
    const auto in = dir_ / "in";
    std::filesystem::create_directories(in / "sub");
    Write("in/sub/x.sdc", OneColumn("S", {"x"}));
    Write("in/y.sdc", OneColumn("S", {"y"}));
    const auto outside = dir_ / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(out_);
    // The link takes the very name the run needs for the mirror of in/sub. Following it would put
    // x.json into outside, so x.sdc has to fail with status 6 while y.sdc, which needs no
    // subfolder, is still converted.
    std::filesystem::create_directory_symlink(outside, out_ / "sub");
    const CommandResult result =
        RunCommand({"convert", "--to", "json", "--recursive", "--output-dir", out_.string(), in.string()});
    EXPECT_EQ(result.status, 6) << result.err;
    EXPECT_NE(result.err.find((out_ / "sub").string() + ": a link or a file stands there"), std::string::npos)
        << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_TRUE(std::filesystem::exists(out_ / "y.json"));
}

}  // namespace
}  // namespace sdce2e
