// What archive users type first, from the tools they know: choosing sheets,
// leaving files out, a dry run, the other tools' spellings, a command's own
// help, what a walk passes by, a folder it cannot read, parts of the tree
// replaced by links while a run goes on, and a list that is no list.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <set>
#include <thread>

namespace sdce2e {
namespace {

using nlohmann::json;

// Edit cells that each search a pool of 20,000 item arrays: seconds of reading.
sdctest::Document SlowDocument() {
    // 4000 edits against 20,000 arrays come to as many as 80 million array visits, enough to keep
    // a run on this document while a test changes the tree around it.
    sdctest::Document slow;
    sdctest::StyleSheets styles;
    for (int i = 0; i < 20000; ++i) styles.pool.arrays.push_back(sdctest::ItemArray{.id = 5000});
    slow.styles = styles;
    auto& column = slow.sheet("Edits").column(0);
    for (uint16_t row = 0; row < 4000; ++row) column.edit(row, sdctest::ParagraphEdit({"p"}, 4022));
    return slow;
}

// Waits (half a minute at most) until `ready` holds.
template <typename Ready>
bool Await(const Ready& ready) {
    // The steady clock does not follow changes of the system time, so setting the machine's clock
    // neither shortens nor stretches the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked once more after the loop, so a condition that comes true during the last sleep still
    // counts. It follows that `ready` can be called again after it has held and must give the same
    // answer then.
    return ready();
}

// Gives each test a document of three sheets, in the order Alpha, 3, Gamma, and the path of an
// output folder. The folder itself is not created here: the dry run test checks that it does not
// exist.
class ArchiveHabitsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        out_ = dir_ / "out";
        // The second sheet's name is a number that is also the third's position.
        sdctest::Document document = OneColumn("Alpha", {"a"});
        document.sheet("3").column(0).text(0, "named three");
        document.sheet("Gamma").column(0).text(0, "third");
        doc_ = Write("doc.sdc", document);
    }
    // Collects the paths below the folder, relative to it, without directories and output records.
    // A folder that does not exist gives the empty set, where the iterator would throw. Being a
    // set, the result does not depend on the order in which the file system lists the entries.
    std::set<std::string> Files(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_directory() && !IsOutputRecord(entry.path())) {
                names.insert(entry.path().lexically_relative(folder).string());
            }
        }
        return names;
    }
    // Keeps the order of the JSON array, so a comparison with the result checks the order of the
    // sheets as well as their names. It reads the output of both json and info --json.
    static std::vector<std::string> SheetNames(const json& document) {
        std::vector<std::string> names;
        for (const json& sheet : document["sheets"]) names.push_back(sheet["name"]);
        return names;
    }
    std::filesystem::path out_;
    std::string doc_;
};

TEST_F(ArchiveHabitsTest, SheetsAreChosenInEveryCommandAndInConvert) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> sheets;
    };
    // The number 3 tells the options apart: --sheet takes it as a position and finds Gamma, while
    // --sheet-name and -n find the sheet called 3. The last case asks for Gamma before sheet 1 and
    // still expects Alpha first, the document's order.
    const Case cases[] = {
        {{"--sheet", "3"}, {"Gamma"}},
        {{"--sheet-name", "3"}, {"3"}},
        {{"-n", "3"}, {"3"}},
        {{"-s", "Gamma", "-s", "1"}, {"Alpha", "Gamma"}},
    };
    for (const Case& c : cases) {
        // This vector hides the type json inside the loop, yet json::parse below still compiles: a
        // name before :: is looked up among types and namespaces only, so the variable is passed
        // over.
        std::vector<std::string> json{"json", doc_};
        json.insert(json.end(), c.options.begin(), c.options.end());
        const CommandResult written = RunCommand(json);
        // A failed command has to end the test here, since parsing output that is not JSON would
        // throw and hide the message.
        ASSERT_EQ(written.status, 0) << c.options[1] << ": " << written.err;
        EXPECT_EQ(SheetNames(json::parse(written.out)), c.sheets) << c.options[1];
        std::vector<std::string> info{"info", "--json", doc_};
        info.insert(info.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(SheetNames(json::parse(RunCommand(info).out)), c.sheets) << c.options[1];
    }
    // The cell's text shows which sheet was read: the same 3 gives the second sheet by name and
    // the third by position.
    EXPECT_EQ(RunCommand({"csv", doc_, "-n", "3"}).out, "named three\r\n");
    EXPECT_EQ(RunCommand({"csv", doc_, "--sheet", "3"}).out, "third\r\n");
    EXPECT_EQ(RunCommand({"text", doc_, "-s", "Gamma"}).out, "Gamma\nthird\n");
    EXPECT_EQ(RunCommand({"csv", doc_, "-s", "1", "-s", "2"}).status, 1) << "csv writes one sheet";

    const std::string other = Write("other.sdc", OneColumn("Gamma", {"elsewhere"}));
    const std::string lacking = Write("lacking.sdc", OneColumn("Beta", {"b"}));
    // Only lacking.sdc has no sheet Gamma. It fails alone and makes the status 1, while the
    // documents before it are still written, each under a name joined from document and sheet.
    const CommandResult batch =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--sheet", "Gamma", doc_, other, lacking});
    EXPECT_EQ(batch.status, 1) << batch.err;
    EXPECT_EQ(Files(out_), (std::set<std::string>{"doc-Gamma.csv", "other-Gamma.csv"}));
    EXPECT_NE(batch.err.find("lacking.sdc: no sheet Gamma (sheets with cells: 1 \"Beta\")"), std::string::npos)
        << batch.err;
    // Here the 2 is a position and the sheet found there is the one named 3. A JSON file holds the
    // whole choice of sheets, so its name is doc.json without a sheet's name.
    const CommandResult workbook =
        RunCommand({"convert", "--to", "json", "--output-dir", (dir_ / "json").string(), "-s", "2", doc_});
    EXPECT_EQ(workbook.status, 0) << workbook.err;
    EXPECT_EQ(SheetNames(json::parse(Slurp(dir_ / "json" / "doc.json"))), std::vector<std::string>{"3"});
}

TEST_F(ArchiveHabitsTest, ExcludeLeavesOutNamesAndPathsOfWalksAndLists) {
    const auto top = dir_ / "top";
    std::filesystem::create_directories(top / "scratch");
    std::filesystem::create_directories(top / "keep");
    Write("top/a.sdc", OneColumn("S", {"a"}));
    Write("top/scratch/b.sdc", OneColumn("S", {"b"}));
    const std::string kept = Write("top/keep/c.sdc", OneColumn("S", {"c"}));
    Write("top/keep/old-d.sdc", OneColumn("S", {"d"}));
    // The pattern scratch matches a folder and so drops b.sdc below it; old-* matches the file
    // old-d.sdc by its own name. What remains keeps its place in the tree: top/keep/c.sdc becomes
    // keep/c.txt.
    const CommandResult walked = RunCommand({"convert", "-r", "--to", "text", "--output-dir", out_.string(),
                                             "--exclude", "scratch", "--exclude", "old-*", top.string()});
    EXPECT_EQ(walked.status, 0) << walked.err;
    EXPECT_EQ(Files(out_), (std::set<std::string>{"a.txt", "keep/c.txt"}));
    // Nothing is walked here: the pattern with slashes is held against the path of a file given by
    // name, so kept is left out although the command line asks for it.
    const CommandResult listed = RunCommand(
        {"convert", "--to", "text", "--output-dir", (dir_ / "listed").string(), "--exclude", "*/keep/*", doc_, kept});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(Files(dir_ / "listed"), std::set<std::string>{"doc.txt"});
}

TEST_F(ArchiveHabitsTest, ADryRunSaysWhereFilesWouldGoAndWritesNothing) {
    const auto manifest = dir_ / "manifest.jsonl";
    // Two chosen sheets make two target files, so one document gives two lines. The plan goes to
    // the standard output and the remark that nothing was written to the error output, which
    // leaves the plan fit for a pipe.
    const CommandResult dry = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--dry-run",
                                          "--manifest", manifest.string(), "-s", "1", "-s", "Gamma", doc_});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, doc_ + " -> " + (out_ / "doc-Alpha.csv").string() + "\n" + doc_ + " -> " +
                           (out_ / "doc-Gamma.csv").string() + "\n");
    EXPECT_NE(dry.err.find("nothing was written"), std::string::npos) << dry.err;
    EXPECT_FALSE(std::filesystem::exists(out_)) << "not even the folder";
    EXPECT_FALSE(std::filesystem::exists(manifest));

    // A real run puts doc.json in place, so that the next dry run meets a target that is already
    // there.
    ASSERT_EQ(RunCommand({"convert", "--to", "json", "--output-dir", out_.string(), doc_}).status, 0);
    const CommandResult again = RunCommand(
        {"convert", "--to", "json", "--output-dir", out_.string(), "--dry-run", doc_, (dir_ / "gone.sdc").string()});
    // The missing gone.sdc is looked for even in a dry run and gives status 2. The target already
    // there is told in the plan itself, on the standard output.
    EXPECT_EQ(again.status, 2) << again.err;
    EXPECT_NE(again.err.find("gone.sdc: No such file or directory"), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("doc.json (there: the document fails; --force replaces"), std::string::npos) << again.out;
    EXPECT_EQ(Files(out_), std::set<std::string>{"doc.json"});
}

TEST_F(ArchiveHabitsTest, TheSpellingsOfOtherToolsAndACommandsOwnHelp) {
    // The format is accepted in capitals, and the file's ending is still the lower-case csv.
    const CommandResult upper = RunCommand({"convert", "--to", "CSV", "--output-dir", out_.string(), "-d", ";", doc_});
    EXPECT_EQ(upper.status, 0) << upper.err;
    EXPECT_TRUE(std::filesystem::exists(out_ / "doc-Alpha.csv"));
    // Options stand both before and after the document here, so their place must not matter.
    EXPECT_EQ(RunCommand({"csv", "-d", ";", doc_, "-s", "2", "--quote", "all"}).out, "\"named three\"\r\n");

    // A second path is not taken as the output: the command ends with status 1 and names the
    // option that would do it.
    const CommandResult second = RunCommand({"xlsx", doc_, "out.xlsx"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("give -o out.xlsx"), std::string::npos) << second.err;

    for (const std::vector<std::string>& asked :
         {std::vector<std::string>{"csv", "--help"}, std::vector<std::string>{"help", "csv"},
          std::vector<std::string>{"-h", "csv", doc_}}) {
        const CommandResult help = RunCommand(asked);
        EXPECT_EQ(help.status, 0) << asked[0];
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the help begins with the usage line.
        EXPECT_EQ(help.out.rfind("Usage: sdcfilter csv ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("--delimiter"), std::string::npos) << help.out;
        EXPECT_EQ(help.out.find("--output-dir"), std::string::npos) << "convert's options are not csv's: " << help.out;
    }
    EXPECT_NE(RunCommand({"convert", "--help"}).out.find("--exclude"), std::string::npos);
    EXPECT_NE(RunCommand({"--help"}).out.find("Commands:"), std::string::npos) << "the whole help stays";
}

TEST_F(ArchiveHabitsTest, VerboseNamesEveryLinkTheWalkPassesBy) {
    const auto top = dir_ / "top";
    std::filesystem::create_directories(top);
    std::filesystem::create_directories(dir_ / "elsewhere");
    const std::string real = Write("top/real.sdc", OneColumn("S", {"r"}));
    // Three links, three outcomes: link.sdc and the folder are each named with their own wording,
    // while notes.txt is not mentioned, since its name is not that of a document.
    std::filesystem::create_symlink(real, top / "link.sdc");
    std::filesystem::create_symlink(dir_ / "elsewhere", top / "folder");
    std::filesystem::create_symlink(real, top / "notes.txt");
    const CommandResult verbose =
        RunCommand({"convert", "-r", "-v", "--to", "text", "--output-dir", out_.string(), top.string()});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_NE(verbose.err.find("sdcfilter: " + (top / "link.sdc").string() + ": a symbolic link, not followed\n"),
              std::string::npos)
        << verbose.err;
    EXPECT_NE(verbose.err.find((top / "folder").string() + ": a symbolic link to a folder, not followed\n"),
              std::string::npos)
        << verbose.err;
    EXPECT_EQ(verbose.err.find("notes.txt"), std::string::npos) << "no document by its name: " << verbose.err;
    // The first run left real.txt in the output folder, so the second needs --force to write it
    // again. Without -v the links go unmentioned.
    const CommandResult plain =
        RunCommand({"convert", "-r", "--force", "--to", "text", "--output-dir", out_.string(), top.string()});
    EXPECT_EQ(plain.err.find("symbolic link"), std::string::npos) << plain.err;
}

// Root reads any folder whatever its mode: the command then runs as nobody.
TEST_F(ArchiveHabitsTest, AFolderTheWalkCannotReadFailsAloneAndTheWalkGoesOn) {
    const auto top = dir_ / "top";
    std::filesystem::create_directories(top / "locked");
    std::filesystem::create_directories(top / "later");
    Write("top/a.sdc", OneColumn("S", {"a"}));
    Write("top/locked/x.sdc", OneColumn("S", {"x"}));
    Write("top/later/b.sdc", OneColumn("S", {"b"}));
    Write("top/z.sdc", OneColumn("S", {"z"}));
    std::filesystem::create_directories(out_);
    // The command may run under another user id than the test, and that user must be able to write
    // its files and the manifest here.
    std::filesystem::permissions(out_, std::filesystem::perms::all);
    // Locked only after x.sdc was written into it, since a test not run by root could not create
    // the file afterwards.
    std::filesystem::permissions(top / "locked", std::filesystem::perms::none);
    RunOptions run;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv to drop it";
        run.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    const auto manifest = out_ / "manifest.jsonl";
    const CommandResult result = RunCommand(
        {"convert", "-r", "--to", "text", "--output-dir", out_.string(), "--manifest", manifest.string(), top.string()},
        run);
    // Given back before the checks, so that the folder can be entered and removed whatever they
    // find.
    std::filesystem::permissions(top / "locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find((top / "locked").string() + ": cannot read this folder (Permission denied)"),
              std::string::npos)
        << result.err;
    // The fourth document is the locked folder itself: a.sdc, later/b.sdc and z.sdc are converted,
    // and x.sdc cannot be counted because its folder was never listed.
    EXPECT_NE(result.err.find("converted 3 of 4 documents, 1 failed"), std::string::npos) << result.err;
    // The manifest shows up among the files because it was placed inside the output folder.
    EXPECT_EQ(Files(out_), (std::set<std::string>{"a.txt", "later/b.txt", "z.txt", "manifest.jsonl"}));
    std::istringstream lines(Slurp(manifest));
    int failed = 0, entries = 0;
    // Each line of the manifest is a JSON value of its own. The comparison adds 1 for a failed
    // entry and 0 for another, and the loop's step counts the lines.
    for (std::string line; std::getline(lines, line); ++entries) failed += json::parse(line)["status"] == "failed";
    EXPECT_EQ(entries, 4);
    EXPECT_EQ(failed, 1);
}

// A slow first document holds the run (one job) while a folder and a file
// of the tree walked are replaced by links to where a secret lies.
TEST_F(ArchiveHabitsTest, PartsOfTheTreeReplacedByLinksAfterTheWalkAreNotReadThrough) {
    const sdctest::Document slow = SlowDocument();
    const auto top = dir_ / "top";
    std::filesystem::create_directories(top / "sub");
    std::filesystem::create_directories(top / "files");
    std::filesystem::create_directories(dir_ / "secret");
    const std::string first = Write("top/a-slow.sdc", slow);
    Write("top/sub/b.sdc", OneColumn("S", {"public b"}));
    Write("top/files/c.sdc", OneColumn("S", {"public c"}));
    Write("secret/b.sdc", OneColumn("S", {"secret b"}));
    const std::string secret = Write("secret/c.sdc", OneColumn("S", {"secret c"}));

    RunningCommand run(
        {"convert", "-r", "-j", "1", "--timeout", "2", "--to", "text", "--output-dir", out_.string(), top.string()});
    // The walk is over once the first document is open.
    const auto opened = [&] {
        std::error_code code;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(run.pid()) + "/fd", code)) {
            if (std::filesystem::read_symlink(entry.path(), code) == first) return true;
        }
        return false;
    };
    ASSERT_TRUE(Await(opened)) << "the first document was never opened";
    // The secret folder holds a b.sdc too, so top/sub/b.sdc still leads to a readable document
    // after the swap. Only a check of the folders on the path can tell that it is a different one.
    std::filesystem::rename(top / "sub", dir_ / "sub-moved");
    std::filesystem::create_symlink(dir_ / "secret", top / "sub");
    // Here the folder stays real and the last part of the path becomes the link, the other case
    // the command has to notice.
    std::filesystem::remove(top / "files" / "c.sdc");
    std::filesystem::create_symlink(secret, top / "files" / "c.sdc");
    const CommandResult result = run.Wait();

    EXPECT_NE(result.err.find((top / "sub" / "b.sdc").string() + ": a folder on its path is a symbolic link now"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find((top / "files" / "c.sdc").string() + ": is a symbolic link now"), std::string::npos)
        << result.err;
    // The word secret stands in the cells of both hidden documents and in none of the public ones,
    // so finding it in an output proves a read through a link.
    for (const std::string& file : Files(out_)) {
        EXPECT_EQ(Slurp(out_ / file).find("secret"), std::string::npos) << file << " was read through a link";
    }
}

TEST_F(ArchiveHabitsTest, AListThatIsNoTextIsRefused) {
    // The device yields zero bytes without end, so the command has to give up by itself instead of
    // reading to the end. With --null each zero byte ends a path, which makes the list an endless
    // row of empty names.
    for (const std::vector<std::string>& list : {std::vector<std::string>{"--files-from", "/dev/zero"},
                                                 std::vector<std::string>{"--null", "--files-from", "/dev/zero"}}) {
        std::vector<std::string> arguments{"convert", "--to", "text", "--output-dir", out_.string()};
        arguments.insert(arguments.end(), list.begin(), list.end());
        const CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.status, 2) << list[0];
        EXPECT_NE(result.err.find("/dev/zero: not a list of paths"), std::string::npos) << result.err;
    }
}

TEST_F(ArchiveHabitsTest, TheProgressLineCanBeForcedOrTurnedOff) {
    RunOptions terminal;
    // With the error output on a terminal, the missing [1/1] can be put down to --no-progress and
    // not to output that goes to a file or pipe.
    terminal.errorsOnTerminal = true;
    const CommandResult off =
        RunCommand({"convert", "--no-progress", "--to", "text", "--output-dir", out_.string(), doc_}, terminal);
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.err.find("[1/1]"), std::string::npos) << off.err;
    EXPECT_NE(off.err.find("converted 1 of 1 document"), std::string::npos) << "the summary stays: " << off.err;
    // The run before wrote the same target, hence --force. Only the status is checked here.
    EXPECT_EQ(
        RunCommand({"convert", "--progress", "--to", "text", "--output-dir", out_.string(), "--force", doc_}).status,
        0);
}

// The filter reports the sheets that hold cells only: what counts sheets says
// so, so that nobody takes the others for lost data.
TEST_F(ArchiveHabitsTest, SheetsWithoutCellsAreSaidNotToBeCounted) {
    sdctest::Document document;
    // Without its column data the sheet stays in the document but holds no cells. One such sheet
    // stands on either side of Data, which must still be numbered 1.
    document.sheet("Cover").columnData.reset();
    document.sheet("Data").column(0).number(0, 1);
    document.sheet("Notes").columnData.reset();
    const std::string path = Write("three.sdc", document);
    const CommandResult info = RunCommand({"info", path});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Sheets with cells: 1 (sheets without cells are not reported)\n  1: Data,"),
              std::string::npos)
        << info.out;
    const auto manifest = dir_ / "manifest.jsonl";
    const CommandResult batch =
        RunCommand({"convert", "--to", "json", "--output-dir", out_.string(), "--manifest", manifest.string(), path});
    EXPECT_EQ(batch.status, 0) << batch.err;
    // One document makes one manifest line, so the whole file parses as a single JSON value.
    const json line = json::parse(Slurp(manifest));
    EXPECT_EQ(line["sheets"], 1);
    // The key must be there with the value null, which is different from a count of 0. It is asked
    // for first because operator[] on a const object must not be given a key that is missing.
    EXPECT_TRUE(line.contains("sheetsWithoutCells") && line["sheetsWithoutCells"].is_null()) << line.dump();
}

// Whether the process has SIGINT pending, delivered to none of its threads yet.
bool InterruptPending(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // Signal n is bit n - 1 of the mask: SIGINT is 2, so its bit is 1ul << 1, or 0x2.
    constexpr unsigned long kInterruptBit = 1ul << (SIGINT - 1);
    for (std::string line; std::getline(status, line);) {
        // SigPnd lists what is pending for the thread, ShdPnd what is pending for the process as a
        // whole; a signal sent to the process waits in the second. Both are hexadecimal, and stoul
        // skips the tab before the digits.
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        if (std::stoul(line.substr(line.find(':') + 1), nullptr, 16) & kInterruptBit) return true;
    }
    return false;
}

// Whether the process has ended (a zombie waiting for its parent).
bool Ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program's name stands in parentheses and may itself hold spaces or a closing one, so the
    // last one is looked for. In "12 (a) b) Z 1" the state letter follows it after one space.
    const size_t close = line.rfind(')');
    // When the process is gone altogether the file does not open, the line stays empty, and that
    // counts as ended too.
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// The first SIGINT stops the reading, but a run stuck on its output (a pipe
// nobody reads) waits there: the second ends it at once, with its status.
// Under ThreadSanitizer a signal waits until its thread leaves the call it is
// in; with one thread in a write that never returns and the others waiting
// on the lock it holds, no thread ever leaves, and the signal never comes.
TEST_F(ArchiveHabitsTest, ASecondInterruptionEndsTheRunAtOnce) {
    if (ThreadSanitizerBuild()) GTEST_SKIP() << "ThreadSanitizer holds signals back from a thread stuck in a write";
    sdctest::Document rows;
    sdctest::ColumnEntry& column = rows.sheet("Rows").column(0);  // each sheet() call adds a sheet
    for (uint16_t r = 0; r < 20000; ++r) column.text(r, "row " + std::to_string(r));
    const std::string many = Write("rows.sdc", rows);
    const auto fifo = dir_ / "stuck";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading without blocking succeeds before there is a writer. The open read
    // end then lets the command open its output at once instead of waiting for a reader.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never read
    ASSERT_GE(reader, 0);
    // The document is given twice, so that there is far more output than the pipe can hold.
    RunningCommand run({"convert", "--to", "json", "--lines", many, many}, fifo.string());
    int queued = 0;
    // FIONREAD tells how many bytes wait in the pipe. 32768 is half of the 65536 a Linux pipe
    // holds by default, so output is well under way and nobody takes it out.
    if (!Await([&] { return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= 32768; })) {
        run.Signal(SIGKILL);
        FAIL() << "the pipe never filled: " << queued << " " << run.Wait().err;
    }
    run.Signal(SIGINT);
    // A standard signal that is already pending is not queued a second time. Sent too early, the
    // second SIGINT would merge with the first and the run would see only one.
    ASSERT_TRUE(Await([&] { return !InterruptPending(run.pid()); })) << "the first SIGINT was never taken";
    EXPECT_FALSE(Ended(run.pid())) << "the run waits on its output";
    run.Signal(SIGINT);
    const bool ended = Await([&] { return Ended(run.pid()); });
    EXPECT_TRUE(ended) << "the second SIGINT did not end the run";
    // Wait would not return while the run hangs on the full pipe, so a run that did not end is
    // killed first.
    if (!ended) run.Signal(SIGKILL);
    // The read end stays open until the run has ended: closed earlier, it would fail the stuck
    // write, and the run could end for that reason instead of the signal.
    const CommandResult result = run.Wait();
    ::close(reader);
    // 130 is 128 plus SIGINT's number 2, the status a shell reports for a command ended by that
    // signal.
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted again; stopping at once"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace sdce2e
