// Exit statuses and the one message on standard error for every way a
// document or a command line can fail.
#include "e2e_fixture.h"

namespace sdce2e {
namespace {

struct FailureCase {
    const char* what;
    int status;
    const char* message;  // part of the one line on standard error
};

class FailuresTest : public CommandTest {
protected:
    // A failing command must leave standard output empty. Searching backwards from position 0 can
    // match only at the very start, so the prefix has to open the message. The checks are EXPECT,
    // so one bad case does not hide the ones after it.
    void ExpectFailure(const std::vector<std::string>& arguments, const FailureCase& c) {
        const CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(result.err.rfind("sdcfilter: ", 0), 0u) << c.what << ": " << result.err;
    }
};

// Each file is wrong in one way and goes through every command that applies. The five cases of
// status 2 run with five commands and the other five with four, 45 runs in all.
TEST_F(FailuresTest, EachDocumentProblemHasItsStatus) {
    sdctest::Document protectedDocument = OneColumn("S", {"secret"});
    protectedDocument.info->protection = 1;
    sdctest::Document noStyles = OneColumn("S", {"x"});
    noStyles.styles.reset();
    sdctest::Document noInfo = OneColumn("S", {"x"});
    noInfo.info.reset();
    sdctest::Document noSheets;  // a document record with no sheet in it

    // A well-formed container without the expected streams, so the refusal has to come from what
    // it holds and not from its format.
    const std::string compoundWithoutCalc = WriteStreams("other.sdc", {{"WordDocument", {1, 2, 3}}});
    const std::string sample = Write("good.sdc", OneColumn("S", {"x"}));
    // 700 bytes keep the 512-byte header of a compound file and a little after it, so unlike the
    // plain text this file begins correctly and fails further in.
    const std::string truncated = WriteBytes("truncated.sdc", Slurp(sample).substr(0, 700));
    std::filesystem::create_directories(dir_ / "folder.sdc");

    struct Case {
        std::string path;
        FailureCase failure;
    };
    // Building the table also writes the files. Each message starts at the bare file name, so the
    // scratch folder printed before it does not matter.
    const Case cases[] = {
        {(dir_ / "missing.sdc").string(), {"missing file", 2, "missing.sdc: No such file or directory"}},
        {(dir_ / "folder.sdc").string(), {"a directory", 2, "folder.sdc: is a directory"}},
        {WriteBytes("text.sdc", "plain text, not a compound file\n"), {"plain text", 2, "text.sdc: not a compound file"}},
        {WriteBytes("empty.sdc", ""), {"empty file", 2, "empty.sdc: not a compound file"}},
        {truncated, {"truncated compound file", 2, "truncated.sdc: not a compound file"}},
        {compoundWithoutCalc, {"another compound file", 3, "other.sdc: not a StarOffice Calc document"}},
        {Write("nostyles.sdc", noStyles), {"no style stream", 3, "nostyles.sdc: not a StarOffice Calc document"}},
        {Write("noinfo.sdc", noInfo), {"no information stream", 3, "noinfo.sdc: not a StarOffice Calc document"}},
        {Write("nosheets.sdc", noSheets), {"no sheet", 4, "nosheets.sdc: no sheet holds cell data"}},
        {Write("protected.sdc", protectedDocument), {"password", 5, "protected.sdc: the document is password-protected"}},
    };
    for (const Case& c : cases) {
        for (const char* command : {"csv", "json", "text", "info", "events"}) {
            // Those calls go to standard output, which ExpectFailure wants empty. With status 2
            // events has none to print, so it stays in.
            if (std::string(command) == "events" && c.failure.status >= 3) continue;  // events prints the calls made
            ExpectFailure({command, c.path}, c.failure);
        }
    }
}

// The two numbers are separate: -4 is what the opening call returned, 5 is how the process exits.
// The close is listed even though the open was refused.
TEST_F(FailuresTest, EventsStillShowTheCallsBeforeTheRefusal) {
    sdctest::Document protectedDocument = OneColumn("S", {"secret"});
    protectedDocument.info->protection = 1;
    const CommandResult result = RunCommand({"events", Write("p.sdc", protectedDocument)});
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "-- VwStreamOpen = -4\n-- VwStreamClose\n") << "no routine call before the refusal";
    EXPECT_NE(result.err.find("password-protected"), std::string::npos);
}

TEST_F(FailuresTest, UsageErrorsExplainThemselves) {
    // The document is a good one, so a failure below can come only from the command line.
    const std::string path = Write("good.sdc", OneColumn("S", {"x"}));
    const FailureCase usage{"usage", 1, "Try 'sdcfilter --help'"};
    ExpectFailure({}, usage);
    ExpectFailure({"bogus", path}, {"unknown command", 1, "unknown command 'bogus'"});
    ExpectFailure({"csv"}, {"no file", 1, "csv needs a FILE"});
    ExpectFailure({"csv", path, path}, {"two files", 1, "csv takes one FILE"});
    ExpectFailure({"csv", path, "--lines"}, {"wrong option", 1, "--lines does not go with csv"});
    ExpectFailure({"csv", path, "--dates", "julian"}, {"bad value", 1, "--dates takes iso or serial"});
    ExpectFailure({"csv", path, "--encoding", "NO-SUCH-SET"}, {"bad encoding", 1, "unknown character set: NO-SUCH-SET"});
    ExpectFailure({"convert", "--to", "csv", path}, {"no directory", 1, "convert needs --output-dir"});
}

}  // namespace
}  // namespace sdce2e
