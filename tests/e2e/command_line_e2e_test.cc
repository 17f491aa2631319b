// The command line as archive users drive it: options before the command and
// short forms, -o, standard input as "-", the CSV dialect, info --json, the
// character set check, NUL bytes in lists, and names in messages.
#include "e2e_fixture.h"
#include "archive/exit_status.h"
#include "archive/output_formats.h"

#include <nlohmann/json.hpp>

#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sdce2e {
namespace {

using nlohmann::json;

// Drives the command with the spellings, inputs and outputs a user may combine, and checks exit
// status and exact bytes. SetUp writes one document of two sheets to path_, and most tests convert
// it in several ways, compare the results with literal text or with a reference run, and then try
// the combinations that must be refused with status 1. Folder lists a directory by name, which
// serves both to find the outputs and to show that a failed command added nothing.
class CommandLineTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // The first sheet needs CSV quoting for two different reasons, a comma in one text and
        // quotation marks in the other. The second starts in column B, so its rows begin with an
        // empty place.
        sdctest::Document document = OneColumn("First", {"a, b", "say \"hi\""});
        document.sheet("Second").column(1).number(0, 2.5).text(1, "x");
        path_ = Write("doc.sdc", document);
    }
    std::set<std::string> Folder(const std::filesystem::path& folder) const {
        std::set<std::string> names;
        // The folder has to exist, as directory_iterator throws otherwise; a conversion that made
        // no output folder therefore fails the test here.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (IsOutputRecord(entry.path())) continue;
            names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::string path_;
};

TEST_F(CommandLineTest, OptionsStandBeforeOrAfterTheCommandInLongOrShortForm) {
    const CommandResult reference = RunCommand({"csv", path_, "--sheet", "2", "--dates", "serial"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    EXPECT_EQ(reference.out, ",2.5\r\n,x\r\n");
    // The same request in four spellings: a value after a space, after an equals sign, or joined
    // to the short option as in -s2, with options on either side of the command. In the last one
    // "--" ends the options and the path follows.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--dates", "serial", "csv", path_, "--sheet", "2"},
          std::vector<std::string>{"--dates=serial", "-s", "2", "csv", path_},
          std::vector<std::string>{"csv", "-s2", path_, "--dates", "serial"},
          std::vector<std::string>{"--sheet=2", "--dates", "serial", "csv", "--", path_}}) {
        const CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.status, 0) << arguments[0] << ": " << result.err;
        EXPECT_EQ(result.out, reference.out) << arguments[0];
    }
    const CommandResult version = RunCommand({"-V"});
    EXPECT_EQ(version.out.rfind("sdcfilter ", 0), 0u);
    const auto out = dir_ / "out";
    // Short options may be joined: -qj2 is -q together with -j and its value 2.
    const CommandResult batch = RunCommand({"-qj2", "convert", "--to", "text", "--output-dir", out.string(), path_});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.err, "") << "quiet: no summary";
    EXPECT_EQ(Folder(out), std::set<std::string>{"doc.txt"});
    // --force is needed because the quiet run above already wrote doc.txt.
    const CommandResult verbose =
        RunCommand({"convert", "-v", "--to", "text", "--output-dir", out.string(), "--force", path_, "missing.sdc"});
    EXPECT_NE(verbose.err.find("doc.sdc: converted\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("missing.sdc: No such file"), std::string::npos) << verbose.err;
    EXPECT_EQ(RunCommand({"convert", "-q", "-v", "--to", "text", "--output-dir", out.string(), path_}).status, 1);
}

TEST_F(CommandLineTest, OutputFileAppearsWholeAndOnlyOnSuccess) {
    const auto target = dir_ / "out.csv";
    const CommandResult written = RunCommand({"csv", path_, "-o", target.string()});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(Slurp(target), "\"a, b\"\r\n\"say \"\"hi\"\"\"\r\n");

    // A file there is replaced whole; a link planted at the name is neither
    // written through nor replaced.
    const CommandResult replaced = RunCommand({"json", "--output", target.string(), path_});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(json::parse(Slurp(target))["sheets"].size(), 2u);
    const auto victim = dir_ / "victim.txt";
    const auto link = dir_ / "link.csv";
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, link);
    // Replacing the link would leave victim untouched but lose the link, and writing through it
    // would do the reverse. The run is refused, and both are checked afterwards.
    const CommandResult linked = RunCommand({"json", "--output", link.string(), path_});
    EXPECT_EQ(linked.status, 6) << "an output failure";
    EXPECT_NE(linked.err.find("symbolic link"), std::string::npos) << linked.err;
    EXPECT_EQ(Slurp(victim), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(link));

    // A failure leaves the file as it was and nothing beside it.
    const std::set<std::string> before = Folder(dir_);
    const CommandResult failed = RunCommand({"text", (dir_ / "missing.sdc").string(), "-o", target.string()});
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(Folder(dir_), before);
    EXPECT_EQ(json::parse(Slurp(target))["sheets"].size(), 2u);
    // The document itself is readable, so this fails later than the missing file above, at
    // choosing the sheet. It counts as a usage error, status 1, and new.csv must not appear.
    const CommandResult badSheet = RunCommand({"csv", path_, "-s", "9", "-o", (dir_ / "new.csv").string()});
    EXPECT_EQ(badSheet.status, 1);
    EXPECT_EQ(Folder(dir_), before) << "no file for a sheet that is not there";

    // A pipe at the name is written into, not replaced by a file.
    const auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end has to be open before the command starts, since opening a pipe for writing
    // waits for a reader. O_NONBLOCK lets this call return although nobody is writing yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const CommandResult piped = RunCommand({"csv", path_, "-o", fifo.string()});
    EXPECT_EQ(piped.status, 0) << piped.err;
    char received[256] = {};
    // Nothing reads until the command has ended, so its output has to fit into the pipe's buffer;
    // here it is 22 bytes. An error or an empty pipe becomes an empty string below and fails the
    // comparison.
    const ssize_t got = ::read(reader, received, sizeof received);
    EXPECT_EQ(std::string(received, got > 0 ? static_cast<size_t>(got) : 0), "\"a, b\"\r\n\"say \"\"hi\"\"\"\r\n");
    struct stat status {};
    ASSERT_EQ(::lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe is still there";
    // The formats come from the program's own table, so a binary format added there is tested here
    // without a change. The reader stays open for these runs, or their opening of the pipe could
    // wait.
    for (const sdctool::OutputFormat& format : sdctool::OutputFormats()) {
        if (!format.binary) continue;
        EXPECT_NE(RunCommand({std::string(format.name), path_, "-o", fifo.string()}).status, 0)
            << format.name << ": no workbook into a pipe";
    }
    ::close(reader);
    std::filesystem::remove(fifo);

    // With -o the folders on the way to the file are not created, unlike the folder given to
    // --output-dir, which convert makes itself.
    const CommandResult noFolder = RunCommand({"info", path_, "-o", (dir_ / "no" / "such" / "x.txt").string()});
    EXPECT_EQ(noFolder.status, 6) << "an output failure";
    EXPECT_NE(noFolder.err.find("x.txt: No such file or directory"), std::string::npos) << noFolder.err;
    EXPECT_EQ(RunCommand({"convert", "--to", "csv", "-o", "x", path_}).status, 1) << "-o is for one document";
}

// The command runs its other programs from beside its own file: a link to
// it elsewhere still finds them, and a copy of it alone says what is missing.
TEST_F(CommandLineTest, TheCommandFindsItsProgramsBesideItsOwnFile) {
    const std::string link = (dir_ / "linked-sdcfilter").string(), lone = (dir_ / "lone" / "sdcfilter").string();
    std::filesystem::create_directories(dir_ / "lone");
    RunOptions linked;
    // In sh -c the first word after the script is $0, here the command's own file, and the rest
    // are its arguments. The script links the file, then exec replaces the shell, so the status is
    // the command's. The link's path travels in the environment and must be set before the run.
    linked.wrapper = {"sh", "-c", "ln -s \"$0\" \"$LINK\" && exec \"$LINK\" \"$@\""};
    ::setenv("LINK", link.c_str(), 1);
    const CommandResult throughLink = RunCommand({"info", path_}, linked);
    EXPECT_EQ(throughLink.status, 0) << throughLink.err;
    EXPECT_NE(throughLink.out.find("Second"), std::string::npos) << throughLink.out;

    RunOptions alone;
    alone.wrapper = {"sh", "-c", "cp \"$0\" \"$LONE\" && exec \"$LONE\" \"$@\""};
    ::setenv("LONE", lone.c_str(), 1);
    const CommandResult copied = RunCommand({"info", path_}, alone);
    ::unsetenv("LINK");
    ::unsetenv("LONE");
    // The failure is expected only where the tested command has sdcfilter-documents standing
    // beside it. The lone folder holds nothing but the copy, so there the program must be reported
    // as missing, with the usage status and no output.
    if (std::filesystem::exists(std::filesystem::path(SDCFILTER_COMMAND).parent_path() / "sdcfilter-documents")) {
        EXPECT_EQ(copied.status, sdctool::kExitUsage);
        EXPECT_NE(copied.err.find("sdcfilter: info is not available: "), std::string::npos) << copied.err;
        EXPECT_NE(copied.err.find("sdcfilter-documents"), std::string::npos) << copied.err;
        EXPECT_TRUE(copied.out.empty());
    }
}

TEST_F(CommandLineTest, StandardInputIsADocumentToo) {
    RunOptions input;
    // The same bytes are given once as a file and once on standard input, and both outputs must be
    // equal to the byte.
    input.input = Slurp(path_);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"csv", "-"},
                                                    std::vector<std::string>{"text", "-"},
                                                    std::vector<std::string>{"info", "-"}}) {
        const CommandResult fromFile = RunCommand({command[0], path_});
        const CommandResult fromInput = RunCommand(command, input);
        EXPECT_EQ(fromInput.status, 0) << command[0] << ": " << fromInput.err;
        EXPECT_EQ(fromInput.out, fromFile.out) << command[0];
    }
    // JSON is tested apart from the loop because it carries the path, which is "-" here, so its
    // output cannot equal that of the named file.
    const CommandResult jsonInput = RunCommand({"json", "-"}, input);
    ASSERT_EQ(jsonInput.status, 0) << jsonInput.err;
    EXPECT_EQ(json::parse(jsonInput.out)["path"], "-");

    RunOptions garbage;
    garbage.input = "certainly no compound file";
    const CommandResult refused = RunCommand({"csv", "-"}, garbage);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("sdcfilter: standard input: not a compound file", 0), 0u) << refused.err;
    EXPECT_EQ(RunCommand({"convert", "--to", "csv", "--output-dir", "o", "-"}).status, 1);
}

TEST_F(CommandLineTest, CsvDialects) {
    // One set of options and the exact bytes expected for the first sheet. The case without
    // options fixes the default dialect: comma, CR LF, quotes only where needed and no byte order
    // mark.
    struct Case {
        std::vector<std::string> options;
        std::string csv;
    };
    // With a semicolon as delimiter the text "a, b" no longer needs quotes, while the one
    // containing quotation marks still does. The three bytes in the last case are the UTF-8 byte
    // order mark, which stands once before the first row.
    const Case cases[] = {
        {{}, "\"a, b\"\r\n\"say \"\"hi\"\"\"\r\n"},
        {{"--delimiter", ";"}, "a, b\r\n\"say \"\"hi\"\"\"\r\n"},
        {{"--delimiter", "tab", "--eol", "lf"}, "a, b\n\"say \"\"hi\"\"\"\n"},
        {{"--quote", "all", "--bom"}, "\xEF\xBB\xBF\"a, b\"\r\n\"say \"\"hi\"\"\"\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"csv", path_};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CommandResult result = RunCommand(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.csv) << (c.options.empty() ? "" : c.options[0]);
    }
    const CommandResult numbers = RunCommand({"csv", path_, "-s", "2", "--quote", "all", "--delimiter", "|"});
    EXPECT_EQ(numbers.out, "|\"2.5\"\r\n|\"x\"\r\n") << "empty places stay empty, values are quoted";
    const auto out = dir_ / "out";
    const CommandResult batch = RunCommand(
        {"convert", "--to", "csv", "--delimiter", ";", "--eol", "lf", "--output-dir", out.string(), path_});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(Slurp(out / "doc-Second.csv"), ";2.5\n;x\n");
    // More than one character, none at all, and characters that can be part of a value or of the
    // quoting itself: a digit, minus, point, space, quotation mark and letter. Such a delimiter
    // would make the file ambiguous.
    for (const char* refused : {"ab", "", "1", "-", ".", " ", "\"", "x"}) {
        EXPECT_EQ(RunCommand({"csv", path_, "--delimiter", refused}).status, 1) << refused;
    }
    EXPECT_EQ(RunCommand({"csv", path_, "--quote", "some"}).status, 1);
    EXPECT_EQ(RunCommand({"csv", path_, "--eol", "cr"}).status, 1);
    // The CSV options are refused with another format, not ignored, both for a single document and
    // in a batch.
    EXPECT_EQ(RunCommand({"json", path_, "--bom"}).status, 1);
    EXPECT_EQ(RunCommand({"convert", "--to", "json", "--bom", "--output-dir", out.string(), path_}).status, 1);
}

TEST_F(CommandLineTest, InfoJsonGivesALinePerDocument) {
    const std::string garbage = WriteBytes("garbage.sdc", "no compound file");
    // The unreadable document stands in the middle, so its line must appear in place and the one
    // after it must still come. Naming path_ twice allows the first and last objects to be
    // compared whole.
    const CommandResult result = RunCommand({"info", "--json", path_, garbage, path_});
    EXPECT_EQ(result.status, 2) << result.err;
    std::istringstream lines(result.out);
    std::vector<json> objects;
    for (std::string line; std::getline(lines, line);) objects.push_back(json::parse(line));
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]["path"], path_);
    EXPECT_EQ(objects[0]["fileType"], "StarOffice Calc");
    EXPECT_TRUE(objects[0]["properties"].is_object());
    EXPECT_TRUE(objects[0]["versions"].is_array());
    // The used range starts at A1 even where the first column is empty: the second sheet has
    // values in B1 and B2 alone and is still A1:B2 with 2 columns.
    EXPECT_EQ(objects[0]["sheets"], json::parse(R"([
        {"number": 1, "name": "First", "usedRange": "A1:A2", "rows": 2, "columns": 1},
        {"number": 2, "name": "Second", "usedRange": "A1:B2", "rows": 2, "columns": 2}])"));
    EXPECT_EQ(objects[1]["path"], garbage);
    EXPECT_EQ(objects[1]["status"], 2);
    EXPECT_NE(objects[1]["message"].get<std::string>().find("not a compound file"), std::string::npos);
    EXPECT_EQ(objects[2], objects[0]);
    EXPECT_EQ(RunCommand({"info", path_, path_}).status, 1) << "several documents need --json";
}

TEST_F(CommandLineTest, OnlySingleByteCharacterSetsReadTheTexts) {
    for (const char* set : {"WINDOWS-1251", "ISO-8859-15", "CP437", "KOI8-R"}) {
        EXPECT_EQ(RunCommand({"csv", path_, "--encoding", set}).status, 0) << set;
    }
    // These sets may use several bytes for a character, UTF-8 among them. The refusal must come
    // before any output, so standard output stays empty.
    for (const char* set : {"UTF-16", "UTF-16LE", "UTF-32", "UCS-2", "UTF-8", "UTF-7", "SHIFT_JIS", "GBK", "BIG5",
                            "EUC-KR", "ISO-2022-JP"}) {
        const CommandResult result = RunCommand({"csv", path_, "--encoding", set});
        EXPECT_EQ(result.status, 1) << set;
        EXPECT_EQ(result.out, "") << set;
        EXPECT_NE(result.err.find("single-byte"), std::string::npos) << set << ": " << result.err;
    }
}

TEST_F(CommandLineTest, ANulByteInAListNeverJoinsNames) {
    const std::string second = Write("b.sdc", OneColumn("B", {"b"}));
    // A NUL is built with std::string(1, '\0') because a literal converted to a string would end
    // at it. The first line holds two names with NULs, the second a plain one: two entries, of
    // which the first fails as a whole and is not taken apart.
    const std::string list = WriteBytes("list", path_ + std::string(1, '\0') + second + std::string(1, '\0') + "\n" +
                                                   second + "\n");
    const auto out = dir_ / "out";
    const CommandResult result =
        RunCommand({"convert", "--to", "text", "--output-dir", out.string(), "--files-from", list});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("NUL byte"), std::string::npos) << result.err;
    const std::set<std::string> files = Folder(out);
    ASSERT_EQ(files.size(), 1u) << "the line with NULs is one failed entry";
    EXPECT_EQ(Slurp(out / *files.begin()), "B\nb\n");
    EXPECT_NE(result.err.find("converted 1 of 2 documents, 1 failed"), std::string::npos) << result.err;

    // With --null the same bytes are three names; a line feed inside a name is kept.
    std::filesystem::create_directories(dir_ / "odd\nfolder");
    const std::string odd = Write("odd\nfolder/c.sdc", OneColumn("C", {"c"}));
    // Each name ends with a NUL, the last one too, and that final NUL must not add an empty fourth
    // entry. Read by lines, the third name would break in two at its line feed.
    const std::string nulList = WriteBytes("nul-list", path_ + std::string(1, '\0') + second + std::string(1, '\0') +
                                                           odd + std::string(1, '\0'));
    const auto nulOut = dir_ / "nul-out";
    const CommandResult separated =
        RunCommand({"convert", "-0", "--to", "text", "--output-dir", nulOut.string(), "--files-from", nulList});
    EXPECT_EQ(separated.status, 0) << separated.err;
    EXPECT_EQ(Folder(nulOut), (std::set<std::string>{"doc.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(RunCommand({"convert", "--null", "--to", "text", "--output-dir", nulOut.string(), path_}).status, 1)
        << "--null goes with a list";
}

TEST_F(CommandLineTest, NamesInMessagesAreQuotedAndSheetListsCut) {
    // The file does not exist; its name matters. A name with a space or a control character is put
    // in quotation marks and the tab is shown as \t, so that the message stays on one line and the
    // name can be told from the text around it.
    const CommandResult spaced = RunCommand({"csv", (dir_ / "my file\t.sdc").string()});
    EXPECT_NE(spaced.err.find("\"" + dir_.string() + "/my file\\t.sdc\": No such file"), std::string::npos)
        << spaced.err;

    sdctest::Document many;
    // Seventy sheets are more than the message will list: it names the first 30 and counts the
    // other 40, so "S30" must appear and "S31" must not.
    for (int i = 1; i <= 70; ++i) many.sheet("S" + std::to_string(i)).column(0).number(0, i);
    const CommandResult missing = RunCommand({"csv", Write("many.sdc", many), "-s", "no such sheet"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no sheet \"no such sheet\""), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("30 \"S30\" and 40 more)"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("S31"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace sdce2e
