// convert: many documents at once, bad ones among them, into safe file names.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <set>
#include <tuple>

namespace sdce2e {
namespace {

using nlohmann::json;

// Feeds the convert command a mix of good, garbage, password-protected and damaged documents and
// checks that each gets the outcome it would have alone. SetUp writes the same inputs for every
// test, and the tests pick from them, run the command and compare exit status, messages and file
// names. Output goes to out_, which is not created in advance, except where a test plants a file
// there. OutputFiles reads that folder as a set, so the checks hold whatever order parallel jobs
// finish in.
class BatchTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        out_ = dir_ / "out";
        sdctest::Document two = OneColumn("First", {"a1", "a2"});
        // The second sheet has a number in column B and nothing in column A. The empty place must
        // survive in each format: ",2" in CSV, null in JSON, a leading tab in text.
        two.sheet("Second").column(1).number(0, 2);
        good_ = {Write("one.sdc", OneColumn("Only", {"x"})), Write("two.sdc", two),
                 Write("three.sdc", OneColumn("Third", {"y", "z"}))};
        sdctest::Document protectedDocument = OneColumn("S", {"secret"});
        // The mark in the document information is what makes the command refuse the document as
        // password-protected, which counts as status 5.
        protectedDocument.info->protection = 1;
        garbage_ = WriteBytes("garbage.sdc", "this is no compound file");
        protected_ = Write("protected.sdc", protectedDocument);
        // A compound file whose document stream is cut short: readable, but damaged.
        sdctest::Document cut = OneColumn("Cut", {"before the cut", "after the cut"});
        // The cut comes so early that the sheet's name is lost as well, which is why its file is
        // expected as damaged-sheet1.csv and not damaged-Cut.csv.
        cut.calc->damage.truncateAt = 40;
        damaged_ = Write("damaged.sdc", cut);
    }

    std::set<std::string> OutputFiles() const {
        std::set<std::string> names;
        // Without this, directory_iterator would throw when a run has created no output folder.
        if (!std::filesystem::exists(out_)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(out_)) {
            if (!IsOutputRecord(entry.path())) names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::filesystem::path out_;
    // The order matters to the tests: good_[0] and good_[2] have one sheet each, good_[1] has two.
    std::vector<std::string> good_;
    std::string garbage_, protected_, damaged_;
};

TEST_F(BatchTest, BadDocumentsDoNotStopTheGoodOnes) {
    // Bad documents stand between good ones and four jobs run at once, so a failure that stopped
    // the list or a neighbouring job would leave files missing.
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--jobs", "4",
                                             good_[0], garbage_, good_[1], protected_, damaged_, good_[2]});
    EXPECT_EQ(result.status, 2) << "the status of the first document that failed: " << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("garbage.sdc: not a compound file"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("protected.sdc: the document is password-protected"), std::string::npos) << result.err;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"one-Only.csv", "two-First.csv", "two-Second.csv",
                                                    "three-Third.csv", "damaged-sheet1.csv"}))
        << "a damaged document gives what the filter could read: here not even the sheet's name";
    EXPECT_EQ(Slurp(out_ / "two-Second.csv"), ",2\r\n");
    EXPECT_EQ(Slurp(out_ / "three-Third.csv"), "y\r\nz\r\n");
    // The damaged document counts as converted: three good ones and it make 4. The files are 1 + 2
    // + 1 from the good ones and 1 from the damaged one, 5 in all.
    EXPECT_NE(result.err.find("converted 4 of 6 documents, 2 failed; 5 files written to"), std::string::npos)
        << result.err;
}

// The most severe status of the documents, whichever comes first in the list.
TEST_F(BatchTest, TheStatusIsTheMostSevereOfItsDocuments) {
    // Each pair runs in both orders, so the result cannot come from position. Severity is not the
    // size of the number: unreadable input, 2, outranks protection, 5, and both outrank damage.
    // The first entry spells out std::tuple so that the bare braces after it can take its type.
    for (const auto& [first, second, status] :
         {std::tuple{protected_, garbage_, 2}, {garbage_, protected_, 2}, {damaged_, garbage_, 2},
          {garbage_, damaged_, 2}, {damaged_, protected_, 5}, {protected_, damaged_, 5}}) {
        // A damaged document leaves a file behind. Without clearing the folder, the next pair with
        // it would meet an existing name and fail for that reason.
        std::filesystem::remove_all(out_);
        const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), first, second});
        EXPECT_EQ(result.status, status) << first << " " << second << ": " << result.err;
    }
    // JSON gives one file per document whatever its number of sheets, so two documents with three
    // sheets between them make 2 files.
    const CommandResult allGood =
        RunCommand({"convert", "--to", "json", "--output-dir", (dir_ / "json").string(), good_[0], good_[1]});
    EXPECT_EQ(allGood.status, 0) << allGood.err;
    EXPECT_NE(allGood.err.find("converted 2 of 2 documents; 2 files written"), std::string::npos) << allGood.err;
}

TEST_F(BatchTest, JsonAndTextGiveOneFilePerDocument) {
    const CommandResult json = RunCommand({"convert", "--to", "json", "--output-dir", out_.string(), "--jobs", "3",
                                           good_[0], good_[1], garbage_, good_[2]});
    EXPECT_EQ(json.status, 2) << json.err;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"one.json", "two.json", "three.json"}))
        << "nothing is left of the failed document, not even a temporary file";
    const auto two = json::parse(Slurp(out_ / "two.json"));
    EXPECT_EQ(two["path"], good_[1]);
    ASSERT_EQ(two["sheets"].size(), 2u);
    EXPECT_EQ(two["sheets"][1]["rows"], json::parse("[[null, 2]]"));

    const auto textDir = dir_ / "text";
    const CommandResult text =
        RunCommand({"convert", "--to", "text", "--output-dir", textDir.string(), good_[1], good_[2]});
    EXPECT_EQ(text.status, 0) << text.err;
    // In text output a sheet is its name, then its rows with tabs between cells, and an empty line
    // parts it from the next sheet.
    EXPECT_EQ(Slurp(textDir / "two.txt"), "First\na1\na2\n\nSecond\n\t2\n");
    EXPECT_EQ(Slurp(textDir / "three.txt"), "Third\ny\nz\n");
}

TEST_F(BatchTest, JsonLinesGoToStandardOutputWithTheirPaths) {
    const CommandResult result =
        RunCommand({"convert", "--to", "json", "--lines", "--jobs", "3", good_[0], good_[1], garbage_, good_[2]});
    EXPECT_EQ(result.status, 2) << result.err;
    std::map<std::string, std::vector<std::string>> sheetsByPath;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const auto sheet = json::parse(line);
        // Lines of different documents may come in any order with three jobs, so they are grouped
        // by path. Within a document the sheets must keep their order, which the vectors compare.
        sheetsByPath[sheet["path"]].push_back(sheet["name"]);
    }
    EXPECT_EQ(sheetsByPath, (std::map<std::string, std::vector<std::string>>{
                                {good_[0], {"Only"}}, {good_[1], {"First", "Second"}}, {good_[2], {"Third"}}}));
    EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(BatchTest, PathsCanComeFromAListOrStandardInput) {
    // The list mixes CR LF, an empty line and a bare line feed. The CR must not become part of the
    // name, and the empty line must not become a document.
    const std::string list = WriteBytes("list.txt", good_[0] + "\r\n\n" + good_[2] + "\n");
    const CommandResult fromFile =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--files-from", list});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"one-Only.csv", "three-Third.csv"}));

    RunOptions input;
    // The list on standard input adds to the path on the command line: good_[0] gives one line and
    // good_[1] two, hence the 3 line feeds counted below.
    input.input = good_[1] + "\n";
    const CommandResult fromInput =
        RunCommand({"convert", "--to", "json", "--lines", "--files-from", "-", good_[0]}, input);
    EXPECT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ(std::count(fromInput.out.begin(), fromInput.out.end(), '\n'), 3) << "one sheet, then two";

    const CommandResult missingList =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--files-from", (dir_ / "nope").string()});
    EXPECT_EQ(missingList.status, 2);
    EXPECT_NE(missingList.err.find("cannot read the list of files"), std::string::npos);
}

TEST_F(BatchTest, ExistingFilesAreKeptUnlessForced) {
    // The folder has to be there before the stream is opened, since std::ofstream creates a file
    // but no folder.
    std::filesystem::create_directories(out_);
    std::ofstream(out_ / "one-Only.csv") << "keep me";
    const CommandResult kept = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), good_[0], good_[2]});
    EXPECT_EQ(kept.status, 6) << "an output failure, not an input one: " << kept.err;
    EXPECT_NE(kept.err.find("one-Only.csv: exists already\n"), std::string::npos) << kept.err;
    const std::string hint = "already: --skip-existing resumes an earlier run";
    EXPECT_NE(kept.err.find("the files of 1 document exist " + hint), std::string::npos) << kept.err;
    // The first and the last occurrence are at the same place, so the hint is printed once. Had it
    // been absent, both searches would agree too, which the check above rules out.
    EXPECT_EQ(kept.err.find(hint), kept.err.rfind(hint)) << "said once: " << kept.err;
    EXPECT_EQ(Slurp(out_ / "one-Only.csv"), "keep me");
    EXPECT_EQ(Slurp(out_ / "three-Third.csv"), "y\r\nz\r\n") << "the other document is converted all the same";

    const CommandResult forced =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--force", good_[0], good_[2]});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(Slurp(out_ / "one-Only.csv"), "x\r\n");
}

TEST_F(BatchTest, SheetNamesBecomeSafeUniqueFileNames) {
    sdctest::Document document;
    for (const char* name : {"../x", "a/b", "CON", "", "Dup", "Dup", ".", "tab\there", "..\\..\\win", "dup"}) {
        // The cell repeats the sheet's name, so the content of a file tells which sheet it came
        // from, even where two names are nearly the same.
        document.sheet(name).column(0).text(0, name);
    }
    const std::string path = Write("names.sdc", document);
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) before.insert(entry.path().filename().string());
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), path});
    EXPECT_EQ(result.status, 0) << result.err;
    // Separators and control characters become underscores and leading dots go: "../x" gives "_x".
    // A name with nothing left is replaced by its position, so the empty fourth gives "sheet4" and
    // "." gives "sheet7". CON, a device name on Windows, gets an underscore in front. Names are
    // numbered without regard to case, so "dup" after two "Dup" becomes "dup-3" and does not clash
    // where file names ignore case.
    EXPECT_EQ(OutputFiles(),
              (std::set<std::string>{"names-_x.csv", "names-a_b.csv", "names-_CON.csv", "names-sheet4.csv",
                                     "names-Dup.csv", "names-Dup-2.csv", "names-sheet7.csv", "names-tab_here.csv",
                                     "names-_.._win.csv", "names-dup-3.csv"}));
    EXPECT_EQ(Slurp(out_ / "names-_x.csv"), "../x\r\n");
    EXPECT_EQ(Slurp(out_ / "names-Dup-2.csv"), "Dup\r\n");
    // Nothing was written beside the output directory.
    std::set<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) beside.insert(entry.path().filename().string());
    // The output folder is the one new name allowed beside the document, so a sheet name that
    // escaped upwards would show as an extra entry.
    before.insert("out");
    EXPECT_EQ(beside, before);
}

TEST_F(BatchTest, DocumentsOfTheSameNameGetNumberedInListOrder) {
    std::filesystem::create_directories(dir_ / "a");
    std::filesystem::create_directories(dir_ / "b");
    const std::string first = Write("a/report.sdc", OneColumn("S", {"from a"}));
    const std::string second = Write("b/report.sdc", OneColumn("S", {"from b"}));
    const std::string device = Write("CON.sdc", OneColumn("S", {"device"}));
    // With two jobs the second report may finish first. The plain name must still go to the one
    // listed first, so that the same command gives the same names each time.
    const CommandResult result =
        RunCommand({"convert", "--to", "text", "--output-dir", out_.string(), "--jobs", "2", first, second, device});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Slurp(out_ / "report.txt"), "S\nfrom a\n");
    EXPECT_EQ(Slurp(out_ / "report-2.txt"), "S\nfrom b\n");
    EXPECT_EQ(Slurp(out_ / "_CON.txt"), "S\ndevice\n");
}

TEST_F(BatchTest, ShowsProgressOnlyOnATerminal) {
    RunOptions terminal;
    terminal.errorsOnTerminal = true;
    const CommandResult shown =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--jobs", "1", good_[0], good_[1]}, terminal);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find("[1/2]"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("[2/2]"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("converted 2 of 2 documents"), std::string::npos) << shown.err;

    // The files of the first run are still there, hence --force. Error output is not a terminal
    // this time, so the counters must be absent.
    const CommandResult quiet =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--force", good_[0], good_[1]});
    EXPECT_EQ(quiet.err.find("[1/2]"), std::string::npos) << quiet.err;
}

}  // namespace
}  // namespace sdce2e
