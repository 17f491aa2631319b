// What a run records is what happened: a rerun never takes one document's
// files for another's, no output ever replaces an input, a document whose
// output did not all get written is not "converted", and a document whose
// files are replaced gets them back when its commit fails.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace sdce2e {
namespace {

using nlohmann::json;

class IntegrityTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        out_ = dir_ / "out";
    }

    // A document whose one sheet "S" holds `text` in A1.
    std::string Document(const std::string& name, const std::string& text) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        return Write(name, OneColumn("S", {text}));
    }

    std::set<std::string> Files(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (!IsOutputRecord(entry.path())) names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::vector<json> Lines(const std::string& text) {
        std::vector<json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
        return lines;
    }

    // The text in A1 of a JSON output.
    std::string FirstText(const std::filesystem::path& file) const {
        return json::parse(Slurp(file))["sheets"][0]["rows"][0][0].get<std::string>();
    }

    static std::string Sha256Of(const std::string& path) {
        std::string digest(64, '\0');
        const std::string command = "sha256sum '" + path + "'";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr || std::fread(digest.data(), 1, digest.size(), pipe) != digest.size()) digest.clear();
        if (pipe != nullptr) ::pclose(pipe);
        return digest;
    }

    std::filesystem::path out_;
};

// Names handed out by position would give "x.json" to a0/x.sdc on the second
// run: every document is skipped only against its own files, the new one gets
// a name of its own, and the others' files are untouched.
TEST_F(IntegrityTest, AListThatChangedBetweenRunsNeverSkipsADocumentAgainstAnothersFiles) {
    const std::string a = Document("a/x.sdc", "from a");
    const std::string b = Document("b/x.sdc", "from b");
    const std::string a0 = Document("a0/x.sdc", "from a0");
    const CommandResult first = RunCommand({"convert", "--to", "json", "--output-dir", out_.string(), a, b});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto manifest = dir_ / "manifest.jsonl";
    const CommandResult second = RunCommand({"convert", "--to", "json", "--output-dir", out_.string(),
                                             "--skip-existing", "--manifest", manifest.string(), a0, a, b});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("converted 1 of 3 documents, 2 skipped; 1 file written"), std::string::npos)
        << second.err;
    EXPECT_EQ(Files(out_), (std::set<std::string>{"x.json", "x-2.json", "x-3.json"}));
    EXPECT_EQ(FirstText(out_ / "x.json"), "from a");
    EXPECT_EQ(FirstText(out_ / "x-2.json"), "from b");
    EXPECT_EQ(FirstText(out_ / "x-3.json"), "from a0");
    std::map<std::string, json> byPath;
    for (const json& line : Lines(Slurp(manifest))) byPath[line["path"]] = line;
    EXPECT_EQ(byPath[a0]["status"], "converted");
    EXPECT_EQ(byPath[a0]["outputs"], json::array({(out_ / "x-3.json").string()}));
    EXPECT_EQ(byPath[a]["status"], "skipped");
    EXPECT_EQ(byPath[a]["outputs"], json::array({(out_ / "x.json").string()}));
    EXPECT_EQ(byPath[b]["outputs"], json::array({(out_ / "x-2.json").string()}));

    // A document changed since (same size, new text) is converted again, under its own name.
    std::filesystem::remove(b);
    (void)Document("b/x.sdc", "from B");
    const CommandResult third =
        RunCommand({"convert", "--to", "json", "--output-dir", out_.string(), "--skip-existing", b, a0, a});
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_NE(third.err.find("converted 1 of 3 documents, 2 skipped"), std::string::npos) << third.err;
    EXPECT_EQ(FirstText(out_ / "x-2.json"), "from B");
    EXPECT_EQ(Files(out_).size(), 3u);
}

// A sheet's file removed, a sheet's file cut short, or a file of ours there
// without the record (a run killed mid-commit, its hidden part left): the
// document is converted again over its own files, the others are left alone.
TEST_F(IntegrityTest, SkipExistingRepairsADocumentWhoseFilesAreNotAllAsWritten) {
    sdctest::Document two = OneColumn("S1", {"one"});
    two.sheet("S2").column(0).text(0, "two");
    const std::string path = Write("doc.sdc", two);
    const std::string other = Document("other.sdc", "other");
    const std::vector<std::string> run{"convert",         "--to", "csv", "--output-dir", out_.string(),
                                       "--skip-existing", path,   other};
    for (const std::string damage : {"removed", "cut", "unrecorded"}) {
        std::filesystem::remove_all(out_);
        ASSERT_EQ(RunCommand(run).status, 0);
        const auto otherTime = std::filesystem::last_write_time(out_ / "other-S.csv");
        if (damage == "removed") std::filesystem::remove(out_ / "doc-S2.csv");
        if (damage == "cut") std::filesystem::resize_file(out_ / "doc-S1.csv", 1);
        if (damage == "unrecorded") {
            std::filesystem::remove(out_ / ".sdcfilter-record");
            std::filesystem::remove(out_ / "doc-S2.csv");
            std::ofstream(out_ / ".sdcfilter-0123456789abcdef.part") << "o";
        }
        const CommandResult rerun = RunCommand(run);
        EXPECT_EQ(rerun.status, 0) << damage << ": " << rerun.err;
        EXPECT_EQ(Slurp(out_ / "doc-S1.csv"), "one\r\n") << damage;
        EXPECT_EQ(Slurp(out_ / "doc-S2.csv"), "two\r\n") << damage;
        if (damage != "unrecorded") {
            EXPECT_NE(rerun.err.find("converted 1 of 2 documents, 1 skipped"), std::string::npos) << rerun.err;
            EXPECT_EQ(std::filesystem::last_write_time(out_ / "other-S.csv"), otherTime) << damage;
        }
    }
}

// "a.sdc" with a sheet "b-c" and "a-b.sdc" with a sheet "c" both make
// "a-b-c": whichever finishes first, the name goes to the same document.
TEST_F(IntegrityTest, SheetFileNamesDoNotDependOnWhichDocumentFinishesFirst) {
    sdctest::Document big;
    sdctest::ColumnEntry& column = big.sheet("b-c").column(0);
    for (uint16_t row = 0; row < 3000; ++row) column.text(row, "of a");
    const std::string a = Write("a.sdc", big);
    const std::string ab = Write("a-b.sdc", OneColumn("c", {"of a-b"}));
    for (const auto& order : {std::vector<std::string>{a, ab}, {ab, a}}) {
        for (int run = 0; run < 3; ++run) {
            std::filesystem::remove_all(out_);
            std::vector<std::string> arguments{"convert", "--to", "csv", "-j", "2", "--output-dir", out_.string()};
            arguments.insert(arguments.end(), order.begin(), order.end());
            const CommandResult result = RunCommand(arguments);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(Files(out_), (std::set<std::string>{"a-b-c.csv", "a-b_c.csv"}));
            EXPECT_EQ(Slurp(out_ / "a-b-c.csv"), "of a-b\r\n");
            EXPECT_EQ(Slurp(out_ / "a-b_c.csv").substr(0, 6), "of a\r\n");
        }
    }
}

// -o, convert's files and the manifest: a name that is an input (itself, a
// hard link to it, or another input of the run) is refused with status 6.
TEST_F(IntegrityTest, NoOutputEverReplacesAnInput) {
    const std::string victim = Document("victim.sdc", "kept");
    const std::string bytes = Slurp(victim);
    const std::string link = (dir_ / "link.sdc").string();
    std::filesystem::create_hard_link(victim, link);
    for (const std::string command : {"csv", "json", "xlsx", "ods"}) {
        for (const std::string& target : {victim, link}) {
            const CommandResult result = RunCommand({command, victim, "-o", target});
            EXPECT_EQ(result.status, 6) << command << " " << target << ": " << result.err;
            EXPECT_NE(result.err.find("is an input of this run, and no output ever replaces an input"),
                      std::string::npos)
                << result.err;
            EXPECT_TRUE(Slurp(victim) == bytes) << command;
        }
    }

    // convert's file of one document is another input; the manifest is an input.
    const std::string doc = Document("doc.sdc", "doc");
    const std::string named = Document("doc.json", "named doc.json");
    const std::string namedBytes = Slurp(named);
    const CommandResult convert =
        RunCommand({"convert", "--to", "json", "--force", "--output-dir", dir_.string(), doc, named});
    EXPECT_EQ(convert.status, 6) << convert.err;
    EXPECT_NE(convert.err.find("doc.json: is an input of this run"), std::string::npos) << convert.err;
    EXPECT_TRUE(Slurp(named) == namedBytes);
    EXPECT_NE(convert.err.find("converted 1 of 2 documents, 1 failed"), std::string::npos) << convert.err;
    EXPECT_EQ(FirstText(dir_ / "doc-2.json"), "named doc.json");

    const std::string docBytes = Slurp(doc);
    const CommandResult manifest =
        RunCommand({"convert", "--to", "json", "--output-dir", out_.string(), "--manifest", doc, doc});
    EXPECT_EQ(manifest.status, 6) << manifest.err;
    EXPECT_NE(manifest.err.find("doc.sdc: is an input of this run"), std::string::npos) << manifest.err;
    EXPECT_TRUE(Slurp(doc) == docBytes);

    // Writing into an input's folder stays allowed.
    const std::string third = Document("sub/third.sdc", "third");
    const CommandResult beside =
        RunCommand({"convert", "--to", "json", "--output-dir", (dir_ / "sub").string(), third});
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_EQ(FirstText(dir_ / "sub" / "third.json"), "third");
}

// Standard output that cannot take the lines: no document is "converted".
TEST_F(IntegrityTest, ADocumentWhoseLinesDidNotAllGetWrittenFailed) {
    const std::string path = Document("doc.sdc", "text");
    const auto manifest = dir_ / "manifest.jsonl";
    RunOptions full;
    full.outputPath = "/dev/full";
    const CommandResult result =
        RunCommand({"convert", "--to", "json", "--lines", "--manifest", manifest.string(), path}, full);
    EXPECT_EQ(result.status, 6) << result.err;
    EXPECT_EQ(result.err.find("converted 1"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("converted 0 of 1 document, 1 failed"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    const auto lines = Lines(Slurp(manifest));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["status"], "failed");
    EXPECT_EQ(lines[0]["exitStatus"], 6);
}

// A document stopped at a limit on standard output leaves none of its lines,
// as a document written to files leaves none of its files.
TEST_F(IntegrityTest, ADocumentStoppedAtALimitWritesNoLines) {
    sdctest::Document document = OneColumn("Small", {"a", "b"});
    for (uint16_t row = 0; row < 20; ++row) document.sheet("Large").column(0).number(row, row);
    const std::string path = Write("doc.sdc", document);
    const std::string good = Document("good.sdc", "good");
    const CommandResult result =
        RunCommand({"convert", "--to", "json", "--lines", "--max-cells", "10", "-j", "1", path, good});
    EXPECT_EQ(result.status, 8) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    EXPECT_EQ(lines[0]["path"], good);
}

// Lines beyond what is held in memory wait in a temporary file, and come out
// whole, each document's together.
TEST_F(IntegrityTest, ADocumentsManyLinesComeOutWholeAndTogether) {
    sdctest::Document big;
    sdctest::ColumnEntry& column = big.sheet("Big").column(0);
    const std::string text(96, 'x');
    constexpr uint16_t kRows = 60000;  // some 6 MB of JSON, beyond the 4 MiB held in memory
    for (uint16_t row = 0; row < kRows; ++row) column.text(row, text);
    big.sheet("After").column(0).text(0, "after");
    const std::string path = Write("big.sdc", big);
    const std::string small = Document("small.sdc", "small");
    const CommandResult result = RunCommand({"convert", "--to", "json", "--lines", "-j", "2", path, small});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_GT(result.out.size(), size_t{4} << 20);
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u);
    std::vector<std::string> order;
    for (const json& line : lines) order.push_back(line["path"]);
    EXPECT_TRUE(order == (std::vector<std::string>{path, path, small}) ||
                order == (std::vector<std::string>{small, path, path}))
        << "a document's lines together";
    const auto bigLine =
        std::find_if(lines.begin(), lines.end(), [](const json& line) { return line["name"] == "Big"; });
    ASSERT_NE(bigLine, lines.end());
    EXPECT_EQ((*bigLine)["rows"].size(), kRows);
}

// --force keeps the files it replaces until the whole document is in place:
// a later sheet whose name is a folder gives the earlier ones back.
TEST_F(IntegrityTest, AForcedCommitThatFailsKeepsTheFilesItWouldReplace) {
    sdctest::Document three = OneColumn("S1", {"new"});
    three.sheet("S2").column(0).text(0, "new");
    three.sheet("S3").column(0).text(0, "new");
    const std::string path = Write("doc.sdc", three);
    std::filesystem::create_directories(out_ / "doc-S3.csv");
    std::ofstream(out_ / "doc-S1.csv") << "old one";
    std::ofstream(out_ / "doc-S2.csv") << "old two";
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--force", "--output-dir", out_.string(), path});
    EXPECT_EQ(result.status, 6) << result.err;
    EXPECT_NE(result.err.find("doc-S3.csv"), std::string::npos) << result.err;
    EXPECT_EQ(Slurp(out_ / "doc-S1.csv"), "old one");
    EXPECT_EQ(Slurp(out_ / "doc-S2.csv"), "old two");
    EXPECT_EQ(Files(out_), (std::set<std::string>{"doc-S1.csv", "doc-S2.csv", "doc-S3.csv"})) << "no part left";
}

// The folders made for a document that failed go again; those that hold
// another document's files stay.
TEST_F(IntegrityTest, AFailedDocumentLeavesNoEmptyFolder) {
    std::filesystem::create_directories(dir_ / "tree" / "bad" / "deeper");
    std::filesystem::create_directories(dir_ / "tree" / "mixed");
    WriteBytes("tree/bad/deeper/broken.sdc", "no compound file");
    WriteBytes("tree/mixed/broken.sdc", "no compound file");
    (void)Document("tree/mixed/good.sdc", "good");
    const CommandResult result =
        RunCommand({"convert", "--to", "csv", "-r", "--output-dir", out_.string(), (dir_ / "tree").string()});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("converted 1 of 3 documents, 2 failed"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(out_ / "bad")) << "no empty folder";
    EXPECT_EQ(Files(out_ / "mixed"), std::set<std::string>{"good-S.csv"});
}

// Each manifest line says what was converted (its size, time and SHA-256),
// by which version, and when; a name that is not UTF-8 keeps its bytes.
TEST_F(IntegrityTest, TheManifestNamesTheInputAsItWasRead) {
    const std::string path = Document("doc.sdc", "text");
    const std::string odd = Document("odd\xff\xfe.sdc", "odd");
    const std::string lookalike = Document("odd\xef\xbf\xbd\xef\xbf\xbd.sdc", "lookalike");
    const auto manifest = dir_ / "manifest.jsonl";
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--manifest",
                                             manifest.string(), path, odd, lookalike});
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(Slurp(manifest));
    ASSERT_EQ(lines.size(), 3u);
    std::map<std::string, json> byPath;
    for (const json& line : lines) byPath[line.value("pathBytes", line["path"].get<std::string>())] = line;
    const json& line = byPath[path];
    EXPECT_EQ(line["sha256"], Sha256Of(path));
    EXPECT_EQ(line["size"], std::filesystem::file_size(path));
    const std::string modified = line["modified"];
    EXPECT_EQ(modified.size() >= 20 && modified[4] == '-' && modified[10] == 'T' && modified.back() == 'Z', true)
        << modified;
    EXPECT_FALSE(line["version"].get<std::string>().empty());
    EXPECT_LE(line["started"].get<std::string>(), line["ended"].get<std::string>());
    const std::string escaped = (dir_ / "odd%FF%FE.sdc").string();
    ASSERT_EQ(byPath.count(escaped), 1u) << Slurp(manifest);
    EXPECT_EQ(byPath[escaped]["path"], (dir_ / "odd\xef\xbf\xbd\xef\xbf\xbd.sdc").string());
    EXPECT_EQ(byPath[lookalike].count("pathBytes"), 0u) << "a UTF-8 name needs no bytes beside it";

    // The JSON of one document names it the same way.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"json", odd}, {"json", "--lines", odd}, {"info", "--json", odd}}) {
        const CommandResult single = RunCommand(command);
        ASSERT_EQ(single.status, 0) << command[0] << ": " << single.err;
        const bool wholeDocument = command.size() == 2 && command[0] == "json";
        const json object = wholeDocument ? json::parse(single.out) : Lines(single.out).at(0);
        EXPECT_EQ(object.value("pathBytes", ""), escaped) << command[0] << " " << command[1] << ": " << single.out;
        EXPECT_EQ(object["path"], byPath[escaped]["path"]);
    }
}

}  // namespace
}  // namespace sdce2e
