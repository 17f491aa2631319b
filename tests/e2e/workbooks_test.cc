// The workbook formats as the command writes them: a whole workbook or none.
// Their contents are read back by other programs in tests/workbooks.
#include "e2e_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

namespace sdce2e {
namespace {

const std::vector<std::string> kWorkbookFormats{"xlsx", "ods"};

// Both formats are zip packages: a local file header first; ODS names its
// mimetype part there, stored.
bool IsWorkbook(const std::string& format, const std::string& bytes) {
    if (bytes.rfind("PK\x03\x04", 0) != 0) return false;
    constexpr size_t kFirstPartName = 30;
    return format != "ods" ||
           bytes.compare(kFirstPartName, 8 + 46, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet") == 0;
}

class WorkbooksTest : public CommandTest {
protected:
    std::set<std::string> FilesIn(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (IsOutputRecord(entry.path())) continue;
            names.insert(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(WorkbooksTest, TheCommandWritesAWorkbookToStandardOutput) {
    for (const std::string& format : kWorkbookFormats) {
        const CommandResult result = RunCommand({format, SDC_SAMPLE_DOCUMENT});
        EXPECT_EQ(result.status, 0) << format << ": " << result.err;
        EXPECT_EQ(result.err, "") << format;
        EXPECT_TRUE(IsWorkbook(format, result.out)) << format;
    }
}

TEST_F(WorkbooksTest, ConvertWritesOneWorkbookPerDocumentAndNoneForAFailedOne) {
    const std::string good = Write("good.sdc", OneColumn("Only", {"x"}));
    const std::string garbage = WriteBytes("garbage.sdc", "this is no compound file");
    sdctest::Document locked = OneColumn("S", {"secret"});
    locked.info->protection = 1;
    const std::string lockedPath = Write("locked.sdc", locked);
    for (const std::string& format : kWorkbookFormats) {
        const std::filesystem::path out = dir_ / ("out-" + format);
        const CommandResult result = RunCommand(
            {"convert", "--to", format, "--output-dir", out.string(), "--jobs", "2", garbage, good, lockedPath});
        EXPECT_EQ(result.status, 2) << format << ": " << result.err;
        EXPECT_EQ(FilesIn(out), (std::set<std::string>{"good." + format}))
            << format << ": nothing for the failed documents, no temporary left";
        EXPECT_TRUE(IsWorkbook(format, Slurp(out / ("good." + format)))) << format;
    }
}

TEST_F(WorkbooksTest, AFailedDocumentWritesNothing) {
    sdctest::Document locked = OneColumn("S", {"secret"});
    locked.info->protection = 1;
    const std::string lockedPath = Write("locked.sdc", locked);
    for (const std::string& format : kWorkbookFormats) {
        const CommandResult result = RunCommand({format, lockedPath});
        EXPECT_EQ(result.status, 5) << format << ": " << result.err;
        EXPECT_EQ(result.out, "") << format;
    }
}

// Cut anywhere, a document gives a whole workbook of what could be read, or
// a failure and nothing; never half a workbook.
TEST_F(WorkbooksTest, DocumentsCutAnywhereGiveAWholeWorkbookOrNothing) {
    sdctest::Document document = sdcsample::SampleDocument();
    const std::vector<uint8_t> calc = *sdctest::Build(document).streams.starCalcDocument;
    for (size_t at = 0; at < calc.size(); at += 89) {
        sdctest::Document cut = sdcsample::SampleDocument();
        cut.calc->damage.truncateAt = at;
        const std::string path = Write("cut.sdc", cut);
        for (const std::string& format : kWorkbookFormats) {
            const CommandResult result = RunCommand({format, path});
            const std::string what = format + " cut at " + std::to_string(at);
            EXPECT_TRUE(result.status == 0 || (result.status >= 2 && result.status <= 5)) << what << ": " << result.err;
            if (result.status == 0) {
                EXPECT_TRUE(IsWorkbook(format, result.out)) << what;
            } else {
                EXPECT_EQ(result.out, "") << what;
            }
        }
    }
}

TEST_F(WorkbooksTest, ASheetOfTheLargestDeclaredSizeEndsInOrder) {
    sdctest::Document document = OneColumn("Big", {"x"});
    document.calc->sheets[0].column(0).cellCount = 0xFFFF;
    const std::string path = Write("big.sdc", document);
    for (const std::string& format : kWorkbookFormats) {
        const CommandResult result = RunCommand({format, path});
        EXPECT_TRUE(result.status == 0 || (result.status >= 2 && result.status <= 5)) << format << ": " << result.err;
        if (result.status == 0) EXPECT_TRUE(IsWorkbook(format, result.out)) << format;
    }
}

}  // namespace
}  // namespace sdce2e

namespace sdce2e {
namespace {

// A sheet whose workbook takes more than a megabyte in either format.
sdctest::Document Doubles() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Doubles");
    constexpr uint16_t kRows = 8000;
    constexpr uint8_t kColumns = 16;
    double value = 0.1;
    for (uint8_t column = 0; column < kColumns; ++column) {
        sdctest::ColumnEntry& entry = sheet.column(column);
        for (uint16_t row = 0; row < kRows; ++row) {
            value = value * 3.7 + 0.123456789;  // full-precision doubles
            if (value > 1e6) value /= 1e6;
            entry.number(row, value);
        }
    }
    return document;
}

TEST_F(WorkbooksTest, ConvertLimitsCountTheWorkbookAndTheManifestNamesIt) {
    const std::string big = Write("big.sdc", Doubles());
    for (const std::string& format : kWorkbookFormats) {
        const std::filesystem::path cells = dir_ / ("cells-" + format);
        const CommandResult cellLimit =
            RunCommand({"convert", "--to", format, "--output-dir", cells.string(), "--max-cells", "5", big});
        EXPECT_EQ(cellLimit.status, 8) << format << ": " << cellLimit.err;
        EXPECT_EQ(FilesIn(cells), std::set<std::string>{}) << format;

        // The library writes the workbook by its path; its size counts all the same.
        const std::filesystem::path output = dir_ / ("output-" + format);
        const CommandResult outputLimit =
            RunCommand({"convert", "--to", format, "--output-dir", output.string(), "--max-output", "1", big});
        EXPECT_EQ(outputLimit.status, 8) << format << ": " << outputLimit.err;
        EXPECT_NE(outputLimit.err.find("--max-output"), std::string::npos) << outputLimit.err;
        EXPECT_EQ(FilesIn(output), std::set<std::string>{}) << format;

        const std::filesystem::path out = dir_ / ("out-" + format);
        const std::filesystem::path manifest = dir_ / ("manifest-" + format + ".jsonl");
        const CommandResult converted =
            RunCommand({"convert", "--to", format, "--output-dir", out.string(), "--manifest", manifest.string(), big});
        EXPECT_EQ(converted.status, 0) << format << ": " << converted.err;
        EXPECT_NE(Slurp(manifest).find("\"outputs\":[\"" + (out / ("big." + format)).string() + "\"]"),
                  std::string::npos)
            << Slurp(manifest);
        EXPECT_GT(std::filesystem::file_size(out / ("big." + format)), 1u << 20) << format;
    }
}

}  // namespace
}  // namespace sdce2e

namespace sdce2e {
namespace {

// The writers' test pause: the command waits at `when` ("start": its file
// made; "finish": the document read, the workbook not yet written) for a byte
// from a FIFO, so that a test can act at exactly that moment.
class PausedWorkbook {
public:
    PausedWorkbook(const std::filesystem::path& fifo, const std::string& when) : fifo_(fifo) {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ::setenv("SDCFILTER_TEST_WORKBOOK_PAUSE", (when + ":" + fifo.string()).c_str(), 1);
    }
    ~PausedWorkbook() { ::unsetenv("SDCFILTER_TEST_WORKBOOK_PAUSE"); }
    // Returns once the command waits at the pause (its end of the FIFO is open).
    void WaitForPause() { descriptor_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC); }
    void Resume() {
        ASSERT_GE(descriptor_, 0);
        EXPECT_EQ(::write(descriptor_, "x", 1), 1);
        ::close(descriptor_);
    }

private:
    std::filesystem::path fifo_;
    int descriptor_ = -1;
};

std::set<std::string> AllFilesUnder(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    }
    return names;
}

// The output folder (or, with -r, its subfolder) moved aside and replaced by
// a link to another folder while the workbook is written: the workbook goes
// into the folder the run opened, nothing lands in the other, nothing
// hidden is left.
TEST_F(WorkbooksTest, AFolderSwappedWhileAWorkbookIsWrittenKeepsItInTheFolderOpened) {
    std::filesystem::create_directories(dir_ / "in" / "sub");
    Write("in/sub/doc.sdc", OneColumn("S", {"kept"}));
    for (const std::string& format : kWorkbookFormats) {
        for (const bool recursive : {false, true}) {
            const std::string what = format + (recursive ? " -r" : "");
            const std::filesystem::path out = dir_ / ("out-" + what.substr(0, format.size()) + (recursive ? "-r" : ""));
            const std::filesystem::path other = out.string() + "-other";
            std::filesystem::create_directories(other);
            const std::filesystem::path manifest = out.string() + ".jsonl";
            std::vector<std::string> arguments{"convert", "--to", format, "--output-dir", out.string(),
                                               "--manifest", manifest.string()};
            if (recursive) {
                arguments.insert(arguments.end(), {"--recursive", (dir_ / "in").string()});
            } else {
                arguments.push_back((dir_ / "in" / "sub" / "doc.sdc").string());
            }
            const std::filesystem::path swapped = recursive ? out / "sub" : out;
            const std::filesystem::path aside = swapped.string() + ".old";
            CommandResult result;
            {
                PausedWorkbook pause(dir_ / ("pause-" + format + (recursive ? "-r" : "")), "start");
                RunningCommand command(arguments);
                pause.WaitForPause();
                std::filesystem::rename(swapped, aside);
                std::filesystem::create_directory_symlink(other, swapped);
                pause.Resume();
                result = command.Wait();
            }
            EXPECT_EQ(result.status, 0) << what << ": " << result.err;
            EXPECT_EQ(AllFilesUnder(other), std::set<std::string>{}) << what << ": nothing in the other folder";
            EXPECT_EQ(FilesIn(aside), std::set<std::string>{"doc." + format}) << what << ": no hidden part left";
            EXPECT_TRUE(IsWorkbook(format, Slurp(aside / ("doc." + format)))) << what << ": the whole workbook";
            EXPECT_NE(Slurp(manifest).find("\"status\":\"converted\""), std::string::npos) << Slurp(manifest);
        }
    }
}

// A run killed while a workbook is written leaves no file of it behind: the
// workbook is unnamed until it is complete, and so are the library's
// temporary files.
TEST_F(WorkbooksTest, ARunKilledWhileWritingAWorkbookLeavesNothing) {
    const std::string path = Write("doc.sdc", Doubles());
    const std::filesystem::path temporary = dir_ / "tmp";
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    for (const std::string& format : kWorkbookFormats) {
        const std::filesystem::path out = dir_ / ("out-" + format);
        PausedWorkbook pause(dir_ / ("pause-" + format), "finish");
        RunningCommand command({"convert", "--to", format, "--output-dir", out.string(), path});
        pause.WaitForPause();
        command.Signal(SIGKILL);
        (void)command.Wait();
        EXPECT_EQ(FilesIn(out), std::set<std::string>{}) << format;
        EXPECT_EQ(FilesIn(temporary), std::set<std::string>{}) << format;
    }
    ::unsetenv("TMPDIR");
}

// --timeout counts the writing: a document whose time runs out while its
// workbook is written fails at the limit and leaves nothing.
TEST_F(WorkbooksTest, TheTimeoutCountsTheWritingOfTheWorkbook) {
    const std::string path = Write("doc.sdc", OneColumn("S", {"late"}));
    for (const std::string& format : kWorkbookFormats) {
        const std::filesystem::path out = dir_ / ("out-" + format);
        CommandResult result;
        {
            PausedWorkbook pause(dir_ / ("pause-" + format), "finish");
            RunningCommand command({"convert", "--to", format, "--timeout", "1", "--output-dir", out.string(), path});
            pause.WaitForPause();
            // Past the second the document has, counted from before its reading.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            pause.Resume();
            result = command.Wait();
        }
        EXPECT_EQ(result.status, 8) << format << ": " << result.err;
        EXPECT_NE(result.err.find("--timeout"), std::string::npos) << result.err;
        EXPECT_EQ(FilesIn(out), std::set<std::string>{}) << format;
    }
}

// A temporary folder that fills while libxlsxwriter writes its temporary
// files, or an output disk that fills: the document fails with the output's
// status, nothing is left under the workbook's name, and the library's own
// complaints stay unprinted.
TEST_F(WorkbooksTest, AFullTemporaryFolderFailsTheWorkbook) {
    const std::filesystem::path small = dir_ / "small-tmp";
    std::filesystem::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(errno) << ")";
    }
    const std::string big = Write("big.sdc", Doubles());
    const std::vector<std::string> wrapper{"env", "TMPDIR=" + small.string()};
    const std::filesystem::path out = dir_ / "out";
    const CommandResult batch =
        RunCommand({"convert", "--to", "xlsx", "--output-dir", out.string(), big}, {.wrapper = wrapper});
    const CommandResult single = RunCommand({"xlsx", big, "-o", (dir_ / "big.xlsx").string()}, {.wrapper = wrapper});
    // The output's own disk full, in both formats: the system's reason, nothing left there.
    std::vector<CommandResult> fullOutputs;
    for (const std::string& format : kWorkbookFormats) {
        fullOutputs.push_back(RunCommand({format, big, "-o", (small / ("big." + format)).string()}));
    }
    const std::set<std::string> leftOnTheFullDisk = FilesIn(small);
    ::umount2(small.c_str(), MNT_DETACH);
    for (const CommandResult& full : fullOutputs) {
        EXPECT_EQ(full.status, 6) << full.err;
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
        EXPECT_EQ(full.err.find("[ERROR]"), std::string::npos) << full.err;
    }
    EXPECT_EQ(leftOnTheFullDisk, std::set<std::string>{});
    EXPECT_EQ(batch.status, 6) << batch.err;
    EXPECT_NE(batch.err.find("No space left on device"), std::string::npos) << batch.err;
    EXPECT_EQ(batch.err.find("[ERROR]"), std::string::npos) << batch.err;
    EXPECT_EQ(FilesIn(out), std::set<std::string>{});
    EXPECT_EQ(single.status, 6) << single.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "big.xlsx"));
}

// Hundreds of sheets with few descriptors: the temporary files of all the
// sheets share one.
TEST_F(WorkbooksTest, ManySheetsNeedNoDescriptorEach) {
    sdctest::Document document;
    constexpr int kSheets = 300;
    for (int sheet = 0; sheet < kSheets; ++sheet) document.sheet("S" + std::to_string(sheet)).column(0).number(0, sheet);
    const std::string path = Write("sheets.sdc", document);
    const std::vector<std::string> wrapper{"sh", "-c", "ulimit -n 128 && exec \"$0\" \"$@\""};
    for (const std::string& format : kWorkbookFormats) {
        const std::filesystem::path target = dir_ / ("sheets." + format);
        const CommandResult result = RunCommand({format, path, "-o", target.string()}, {.wrapper = wrapper});
        EXPECT_EQ(result.status, 0) << format << ": " << result.err;
        EXPECT_TRUE(IsWorkbook(format, Slurp(target))) << format;
    }
    // Two such documents at once, each on a thread of its own.
    std::filesystem::copy_file(path, dir_ / "again.sdc");
    const std::filesystem::path out = dir_ / "out";
    const CommandResult batch = RunCommand(
        {"convert", "--to", "xlsx", "-j", "2", "--output-dir", out.string(), path, (dir_ / "again.sdc").string()},
        {.wrapper = wrapper});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(FilesIn(out), (std::set<std::string>{"sheets.xlsx", "again.xlsx"}));
}

// Outputs where no workbook can be written fail with the output's status.
TEST_F(WorkbooksTest, AnOutputThatCannotHoldAWorkbookIsAnOutputFailure) {
    const std::string path = Write("doc.sdc", OneColumn("S", {"x"}));
    for (const std::string& format : kWorkbookFormats) {
        for (const char* device : {"/dev/null", "/dev/full"}) {
            const CommandResult result = RunCommand({format, path, "-o", device});
            EXPECT_EQ(result.status, 6) << format << " " << device << ": " << result.err;
            EXPECT_NE(result.err.find(device), std::string::npos) << result.err;
        }
    }
}

}  // namespace
}  // namespace sdce2e
