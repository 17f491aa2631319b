// convert on an archive left to run unattended: nothing written through a
// planted link or under another run's name, a document's files all there or
// none, interruption and resume, and the disk filling up.
#include "e2e_fixture.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <thread>

namespace sdce2e {
namespace {

// Puts the convert command into hostile or unlucky surroundings and checks that the output folder
// holds whole documents or nothing of them. Document writes inputs whose cells all repeat the
// document's own name, and Rows builds the CSV expected from them, so a cut, mixed or foreign file
// is seen by comparing its text. OutputFiles lists what stands in a folder, which also reveals
// leftover temporary files. Tests that need mounts or namespaces ask IsRoot first and skip where
// the system refuses; those that mount over out_ unmount it before checking.
class ArchiveSafetyTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        out_ = dir_ / "out";
    }

    std::set<std::string> OutputFiles(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        // A missing folder counts as empty. The interruption test polls before the command may
        // have made its output folder, and directory_iterator would throw there.
        if (!std::filesystem::exists(folder)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (IsOutputRecord(entry.path())) continue;
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::set<std::string> OutputFiles() const { return OutputFiles(out_); }

    // A document of `sheets` sheets, each column A holding `rows` texts naming the document.
    std::string Document(const std::string& name, int sheets, int rows) {
        sdctest::Document document;
        for (int s = 0; s < sheets; ++s) {
            auto& column = document.sheet("S" + std::to_string(s + 1)).column(0);
            // The cast limits rows to 65536, beyond which the row number would wrap to 0 and
            // overwrite. The largest count used here is 60000.
            for (int row = 0; row < rows; ++row) column.text(static_cast<uint16_t>(row), name);
        }
        return Write(name + ".sdc", document);
    }

    // The text is repeated without quoting, so it fits only texts that CSV leaves bare:
    // Rows("doc", 2) is "doc", CR LF, "doc", CR LF.
    static std::string Rows(const std::string& text, int rows) {
        std::string csv;
        for (int row = 0; row < rows; ++row) csv += text + "\r\n";
        return csv;
    }

    std::filesystem::path out_;
};

bool IsRoot() { return ::geteuid() == 0; }

// The old writer's temporary name was ".sdcfilter-PID-N.part": links planted
// there for the next process numbers must neither be followed nor replaced.
TEST_F(ArchiveSafetyTest, LinksPlantedAtTemporaryNamesAreNeverFollowed) {
    const std::string path = Document("doc", 2, 3);
    std::filesystem::create_directories(out_);
    const auto victim = dir_ / "victim";
    std::ofstream(victim) << "keep";
    const auto hardVictim = out_ / "hard-victim";
    std::ofstream(hardVictim) << "keep too";
    long last = 0;
    // The kernel keeps the last process number it gave out in this file. If it cannot be read,
    // last stays 0 and the assertion ends the test, because links at guessed numbers would prove
    // nothing.
    std::ifstream("/proc/sys/kernel/ns_last_pid") >> last;
    ASSERT_GT(last, 0);
    // The command gets one of the next numbers, but other processes may take some first, so 64
    // numbers are covered with two names each, 128 links in all.
    for (long pid = last + 1; pid <= last + 64; ++pid) {
        for (int n = 0; n < 2; ++n) {
            const std::string name = ".sdcfilter-" + std::to_string(pid) + "-" + std::to_string(n) + ".part";
            // The two kinds of link catch different mistakes. Writing through a symbolic link
            // would change victim; opening a hard link and truncating it would change hard-victim,
            // as both names share one file.
            if (pid % 2 == 0) {
                std::filesystem::create_symlink(victim, out_ / name);
            } else {
                std::filesystem::create_hard_link(hardVictim, out_ / name);
            }
        }
    }
    const auto planted = OutputFiles();
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), path});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Slurp(victim), "keep");
    EXPECT_EQ(Slurp(hardVictim), "keep too");
    // The comparison is exact in both directions: a planted name that was removed and a temporary
    // file that was left would each break it.
    auto expected = planted;
    expected.insert({"doc-S1.csv", "doc-S2.csv"});
    EXPECT_EQ(OutputFiles(), expected);
    EXPECT_EQ(Slurp(out_ / "doc-S2.csv"), Rows("doc", 3));
    for (const std::string& name : planted) {
        // Replacing a planted name by renaming would leave a plain file with a link count of 1.
        // Untouched, the hard links count 65: 32 odd process numbers with two names each, and
        // hard-victim itself.
        if (name != "hard-victim") EXPECT_TRUE(std::filesystem::is_symlink(out_ / name) || std::filesystem::hard_link_count(out_ / name) > 1) << name;
    }
}

// Two runs in separate PID namespaces are both process 1: names made from the
// process number would be shared.
TEST_F(ArchiveSafetyTest, RunsInSeparatePidNamespacesKeepTheirOwnData) {
    if (!IsRoot()) GTEST_SKIP() << "unshare --pid needs root";
    // The probe goes through the same wrapper as the real runs, so a system that forbids new
    // namespaces skips the test and does not look like a failed conversion.
    const CommandResult probe = RunCommand({"--version"}, {.wrapper = {"unshare", "--pid", "--fork"}});
    if (probe.status != 0) GTEST_SKIP() << "unshare is refused here: " << probe.err;
    constexpr int kRows = 3000;
    std::vector<std::string> first, second;
    // The two runs convert documents of different names, so no final name is contested. Data that
    // crossed over through a shared temporary file would show as rows naming the wrong document.
    for (int i = 0; i < 6; ++i) {
        first.push_back(Document("first" + std::to_string(i), 3, kRows));
        second.push_back(Document("second" + std::to_string(i), 3, kRows));
    }
    const auto run = [this](const std::vector<std::string>& paths, CommandResult& result) {
        std::vector<std::string> arguments{"convert", "--to", "csv", "--jobs", "1", "--output-dir", out_.string()};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        result = RunCommand(arguments, {.wrapper = {"unshare", "--pid", "--fork"}});
    };
    CommandResult a, b;
    // Each thread writes a result of its own and merely reads its list of paths, so no lock is
    // needed; both are joined before the results are looked at.
    std::thread one([&] { run(first, a); });
    std::thread two([&] { run(second, b); });
    one.join();
    two.join();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    for (const std::string& name : {std::string("first"), std::string("second")}) {
        for (int i = 0; i < 6; ++i) {
            for (int s = 1; s <= 3; ++s) {
                const std::string document = name + std::to_string(i);
                EXPECT_EQ(Slurp(out_ / (document + "-S" + std::to_string(s) + ".csv")), Rows(document, kRows))
                    << document << " sheet " << s;
            }
        }
    }
    // Two runs of 6 documents with 3 sheets each make 36 files.
    EXPECT_EQ(OutputFiles().size(), 36u) << "and no temporary file";
}

TEST_F(ArchiveSafetyTest, ALaterSheetsNameExistingKeepsNoneOfTheDocument) {
    const std::string path = Document("doc", 3, 2);
    const std::string other = Document("other", 1, 1);
    std::filesystem::create_directories(out_);
    // The name taken is that of the last of three sheets, so the clash concerns a document whose
    // other two sheets could have been written. They must not appear, while the next document is
    // converted normally.
    std::ofstream(out_ / "doc-S3.csv") << "there before";
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), path, other});
    EXPECT_EQ(result.status, 6) << result.err;
    EXPECT_NE(result.err.find("doc-S3.csv: exists already"), std::string::npos) << result.err;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"doc-S3.csv", "other-S1.csv"}))
        << "neither the first two sheets nor a temporary file";
    EXPECT_EQ(Slurp(out_ / "doc-S3.csv"), "there before");
    EXPECT_NE(result.err.find("converted 1 of 2 documents, 1 failed; 1 file written"), std::string::npos)
        << result.err;
}

// A small file system of its own, filled by the conversion.
TEST_F(ArchiveSafetyTest, AFullDiskFailsTheDocumentWithTheSystemsReason) {
    if (!IsRoot()) GTEST_SKIP() << "mounting a tmpfs needs root";
    std::filesystem::create_directories(out_);
    // The mount covers out_ alone. The input documents are written afterwards into dir_, outside
    // the small file system, and take none of its 256k.
    if (::mount("tmpfs", out_.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "mount refused";
    const std::string small = Document("small", 1, 2);
    // A row is "big" and CR LF, 5 bytes, so a sheet is 100000 bytes and the document 400000. That
    // is more than the 262144 bytes available: two sheets would fit, and the third runs out of
    // space.
    const std::string big = Document("big", 4, 20000);  // about 1.3 MB of CSV
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), small, big});
    // The listing is taken while the tmpfs is still mounted; once it is detached, out_ shows the
    // empty folder underneath.
    const auto files = OutputFiles();
    ::umount2(out_.c_str(), MNT_DETACH);
    EXPECT_EQ(result.status, 6) << result.err;
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    EXPECT_EQ(files, std::set<std::string>{"small-S1.csv"}) << "nothing of the big document, no temporary file";
    EXPECT_NE(result.err.find("converted 1 of 2 documents, 1 failed"), std::string::npos) << result.err;
}

TEST_F(ArchiveSafetyTest, AnUnwritableOutputFolderIsReportedOnce) {
    std::filesystem::create_directories(out_);
    bool mounted = false;
    // Permission bits do not stop root, so root gets a read-only mount and other users a folder
    // without the write bit. The reason in the expected message differs accordingly.
    if (IsRoot()) {
        mounted = ::mount("tmpfs", out_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        if (!mounted) GTEST_SKIP() << "root ignores permissions, and mounting is refused";
    } else {
        std::filesystem::permissions(out_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const std::string one = Document("one", 1, 1);
    const std::string two = Document("two", 1, 1);
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), one, two});
    if (mounted) ::umount2(out_.c_str(), MNT_DETACH);
    // Write permission comes back before the checks, so that the folder can be cleaned up whatever
    // they find.
    std::filesystem::permissions(out_, std::filesystem::perms::owner_all);
    EXPECT_EQ(result.status, 6) << result.err;
    // The whole error output is compared: one line for two documents, with neither a line per
    // document nor a summary after it.
    EXPECT_EQ(result.err, "sdcfilter: " + out_.string() + ": cannot write there (" +
                              (mounted ? "Read-only file system" : "Permission denied") + ")\n");
}

TEST_F(ArchiveSafetyTest, WritingToAFullStandardOutputFails) {
    RunOptions full;
    // /dev/full opens normally and refuses each write with "No space left on device". Short
    // outputs like the version may sit in a buffer until the end, so the command has to notice a
    // failure that late too.
    full.outputPath = "/dev/full";
    const std::string path = Document("doc", 1, 1);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"--version"}, {"csv", path}, {"info", path}}) {
        const CommandResult result = RunCommand(arguments, full);
        EXPECT_EQ(result.status, 6) << arguments[0] << ": " << result.err;
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << arguments[0] << ": " << result.err;
    }
}

// Interrupted in the middle, then run again with --skip-existing: every
// document once, whole, and nothing else in the folder.
TEST_F(ArchiveSafetyTest, AnInterruptedBatchIsFinishedBySkippingWhatIsThere) {
    constexpr int kDocuments = 40;
    constexpr int kRows = 4000;
    std::vector<std::string> paths;
    for (int i = 0; i < kDocuments; ++i) paths.push_back(Document("d" + std::to_string(i), 2, kRows));
    for (const int signal : {SIGINT, SIGTERM}) {
        std::filesystem::remove_all(out_);
        // The list is built anew for each signal, so the --skip-existing added below does not
        // reach the next round's first run, which starts with out_ removed.
        std::vector<std::string> arguments{"convert", "--to", "csv", "--jobs", "2", "--output-dir", out_.string()};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        // The command runs on while the test polls for 4 files, which is two documents of two
        // sheets. The wait ends after 2000 pauses of a millisecond, and the signal is sent in
        // either case.
        RunningCommand running(arguments);
        // Signalled once the first files are there, long before the last.
        for (int wait = 0; wait < 2000 && OutputFiles().size() < 4; ++wait) ::usleep(1000);
        running.Signal(signal);
        const CommandResult interrupted = running.Wait();
        // The shell convention for a run ended by a signal: SIGINT is 2 and gives 130, SIGTERM is
        // 15 and gives 143.
        EXPECT_EQ(interrupted.status, 128 + signal) << interrupted.err;
        EXPECT_NE(interrupted.err.find(signal == SIGINT ? "interrupted (SIGINT)" : "interrupted (SIGTERM)"),
                  std::string::npos)
            << interrupted.err;
        const auto partial = OutputFiles();
        EXPECT_LT(partial.size(), size_t{2 * kDocuments}) << "the run was stopped early";
        for (const std::string& name : partial) {
            EXPECT_EQ(name.rfind(".sdcfilter", 0), std::string::npos) << "a temporary file is left: " << name;
            // The document's name is what stands before the first hyphen: "d12-S1.csv" gives
            // "d12". This works because the names made above contain no hyphen.
            const std::string document = name.substr(0, name.find('-'));
            EXPECT_TRUE(partial.count(document + "-S1.csv") && partial.count(document + "-S2.csv"))
                << "both sheets or neither: " << name;
            EXPECT_EQ(Slurp(out_ / name), Rows(document, kRows)) << name;
        }

        arguments.push_back("--skip-existing");
        const CommandResult resumed = RunCommand(arguments);
        EXPECT_EQ(resumed.status, 0) << resumed.err;
        // Two files stand for one finished document. With 6 files left by the interrupted run, 3
        // documents are skipped and the summary must say "converted 37 of 40 documents, 3
        // skipped".
        const size_t skipped = partial.size() / 2;
        EXPECT_NE(resumed.err.find("converted " + std::to_string(kDocuments - skipped) + " of " +
                                   std::to_string(kDocuments) + " documents, " + std::to_string(skipped) + " skipped"),
                  std::string::npos)
            << resumed.err;
        EXPECT_EQ(OutputFiles().size(), size_t{2 * kDocuments});
        EXPECT_EQ(Slurp(out_ / ("d" + std::to_string(kDocuments - 1) + "-S2.csv")),
                  Rows("d" + std::to_string(kDocuments - 1), kRows));
    }
}

// Killed outright while writing: a file without a name goes with the process.
TEST_F(ArchiveSafetyTest, AKilledRunLeavesNothingBehind) {
    constexpr int kRows = 60000;
    const std::string big = Document("big", 4, kRows);
    RunningCommand running({"convert", "--to", "csv", "--output-dir", out_.string(), big});
    // Killed while it holds a file of the output folder open, half written.
    const auto writing = [&] {
        std::error_code ignored;
        const auto descriptors = std::filesystem::path("/proc") / std::to_string(running.pid()) / "fd";
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
            // A descriptor may close between being listed and being read. The error code turns
            // that into an empty target, which does not match, where an exception would end the
            // test.
            const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
            // The slash at the end keeps out a descriptor for the folder itself and for a
            // neighbour whose name merely begins the same.
            if (target.rfind(out_.string() + "/", 0) == 0) return true;
        }
        return false;
    };
    bool caught = false;
    for (int wait = 0; wait < 20000 && !caught; ++wait) {
        caught = writing();
        if (!caught) ::usleep(100);
    }
    ASSERT_TRUE(caught) << "the conversion never held an output file open";
    // SIGKILL cannot be caught, so no clean-up code of the command gets to run. An empty folder
    // afterwards has to come from the way the files are created.
    running.Signal(SIGKILL);
    const CommandResult killed = running.Wait();
    EXPECT_EQ(killed.status, -1) << "it was killed, not finished: " << killed.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{});
}

}  // namespace
}  // namespace sdce2e
