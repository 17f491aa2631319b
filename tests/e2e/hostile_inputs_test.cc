// Inputs that are not documents, documents past the limits, and damage the
// compound layer hides: each fails or is reported alone, in one line naming
// it, and the batch goes on.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <set>

namespace sdce2e {
namespace {

using nlohmann::json;

constexpr uint16_t kTextFlag = 0x10;
constexpr uint16_t kLongestText = 0xFFFF;
constexpr uint16_t kTextItem = 4022;
constexpr uint64_t kMegabyte = uint64_t{1} << 20;

// Formula cells whose text results announce 65,535 bytes: each reads on into
// the cells after it, so a few bytes of document give 64 KB of text each.
sdctest::Document RereadingFormulas(int cells) {
    sdctest::Document document;
    auto& column = document.sheet("Formulas").column(0);
    for (int row = 0; row < cells; ++row) {
        sdctest::FormulaCell formula;
        formula.flags = kTextFlag;
        formula.text = sdctest::TextField("", kLongestText);
        column.formula(static_cast<uint16_t>(row), formula);
    }
    column.cellListTrailing = sdctest::Bytes(kLongestText, 'x');
    return document;
}

// Edit cells that each look up a text item the document's pool of 20,000
// arrays does not hold: every one searches the whole pool.
sdctest::Document PoolSearches(int cells) {
    constexpr int kArrays = 20000;
    sdctest::Document document;
    sdctest::StyleSheets styles;
    for (int i = 0; i < kArrays; ++i) styles.pool.arrays.push_back(sdctest::ItemArray{.id = 5000});
    document.styles = styles;
    auto& column = document.sheet("Edits").column(0);
    for (int row = 0; row < cells; ++row) column.edit(static_cast<uint16_t>(row), sdctest::ParagraphEdit({"p"}, kTextItem));
    return document;
}

// Formula texts of 64 KB of control characters in the last column, a number
// in the first: the sheet is kept in some 64 KB a row, its JSON takes six
// times that (each character written as \u0001), in blocks of a few rows
// made on several threads.
sdctest::Document ControlCharacterRows(int rows) {
    constexpr uint8_t kLastColumn = 255;
    sdctest::Document document;
    auto& sheet = document.sheet("Wide");
    sheet.column(0).number(0, 1);
    auto& column = sheet.column(kLastColumn);
    for (int row = 0; row < rows; ++row) {
        sdctest::FormulaCell formula;
        formula.flags = kTextFlag;
        formula.text = sdctest::TextField("", kLongestText);
        column.formula(static_cast<uint16_t>(row), formula);
    }
    column.cellListTrailing = sdctest::Bytes(kLongestText, '\x01');
    return document;
}

enum class ChainDamage { selfLoop, endsEarly };

uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// Breaks the block chain of a stream in a compound file at its third block:
// that block's allocation entry points at itself or ends the chain.
void BreakChain(const std::string& path, const std::string& stream, ChainDamage damage) {
    constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
    constexpr uint32_t kLastSector = 0xFFFFFFFA;
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t sectorSize = size_t{1} << (static_cast<uint8_t>(file[0x1E]) | (static_cast<uint8_t>(file[0x1F]) << 8));
    const size_t perSector = sectorSize / 4;
    const auto offset = [&](uint32_t sector) { return (size_t{sector} + 1) * sectorSize; };
    const auto entryAt = [&](uint32_t sector) { return offset(U32At(file, 0x4C + 4 * (sector / perSector))) + 4 * (sector % perSector); };
    const auto next = [&](uint32_t sector) { return U32At(file, entryAt(sector)); };
    for (uint32_t directory = U32At(file, 0x30); directory < kLastSector; directory = next(directory)) {
        for (size_t entry = 0; entry < sectorSize / 128; ++entry) {
            const size_t at = offset(directory) + 128 * entry;
            std::string name;
            for (size_t i = 0; i + 2 < file[at + 0x40] + 0u; i += 2) name += file[at + i];
            if (name != stream) continue;
            uint32_t sector = U32At(file, at + 0x74);
            for (int block = 0; block < 2; ++block) sector = next(sector);
            const uint32_t broken = damage == ChainDamage::selfLoop ? sector : kEndOfChain;
            std::memcpy(file.data() + entryAt(sector), &broken, sizeof broken);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << file;
            return;
        }
    }
    FAIL() << stream << " not found in " << path;
}

// 3,650 numbers: a "StarCalcDocument" stream of many blocks.
sdctest::Document ManyNumbers() {
    sdctest::Document document;
    auto& sheet = document.sheet("Many");
    for (uint8_t column = 0; column < 5; ++column) {
        for (uint16_t row = 0; row < 730; ++row) sheet.column(column).number(row, row * 10.0 + column);
    }
    return document;
}

class HostileInputsTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        out_ = dir_ / "out";
        good_ = Write("good.sdc", OneColumn("S", {"fine"}));
    }
    std::set<std::string> OutputFiles() const {
        std::set<std::string> names;
        if (!std::filesystem::exists(out_)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(out_)) {
            if (!IsOutputRecord(entry.path())) names.insert(entry.path().filename().string());
        }
        return names;
    }
    std::filesystem::path out_;
    std::string good_;
};

TEST_F(HostileInputsTest, OnlyRegularFilesAreRead) {
    const std::string fifo = (dir_ / "pipe.sdc").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::filesystem::create_directories(dir_ / "folder.sdc");
    const CommandResult result =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "/dev/zero", fifo,
                    (dir_ / "folder.sdc").string(), good_});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("sdcfilter: /dev/zero: is a device, not a file\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("pipe.sdc: is a FIFO, not a file\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("folder.sdc: is a directory, not a file\n"), std::string::npos) << result.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good-S.csv"});
    const CommandResult single = RunCommand({"csv", "/dev/zero"});
    EXPECT_EQ(single.status, 2);
    EXPECT_EQ(single.err, "sdcfilter: /dev/zero: is a device, not a file\n");
}

TEST_F(HostileInputsTest, RereadingFormulasStopAtTheOutputLimit) {
    const std::string formulas = Write("formulas.sdc", RereadingFormulas(400));  // 26 MB of text from 68 KB
    ASSERT_LT(std::filesystem::file_size(formulas), 200000u);
    const CommandResult result = RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--max-output",
                                             "8", formulas, good_});
    EXPECT_EQ(result.status, 8) << result.err;
    EXPECT_NE(result.err.find("formulas.sdc: stopped at the limit of 8 MB of output (--max-output); nothing of it is kept"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good-S.csv"});
    const CommandResult cells = RunCommand({"convert", "--to", "json", "--output-dir", out_.string(), "--max-cells",
                                            "100", formulas});
    EXPECT_EQ(cells.status, 8) << cells.err;
    EXPECT_NE(cells.err.find("stopped at the limit of 100 cells (--max-cells)"), std::string::npos) << cells.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good-S.csv"});
}

// A million numbers: some 7 MB of CSV, more of JSON and text, several MB of workbook.
sdctest::Document MillionNumbers() {
    constexpr uint32_t kRows = 62500;
    constexpr uint8_t kColumns = 16;
    sdctest::Document document;
    auto& sheet = document.sheet("Million");
    for (uint8_t column = 0; column < kColumns; ++column) {
        auto& entry = sheet.column(column);
        for (uint32_t row = 0; row < kRows; ++row) entry.number(static_cast<uint16_t>(row), row * 16.0 + column);
    }
    return document;
}

// The commands of one document count what they write against --max-output,
// as a batch does: a file of -o is not put in place, standard output ends
// before the limit and says so.
TEST_F(HostileInputsTest, TheOutputOfOneDocumentStopsAtTheOutputLimit) {
    const std::string million = Write("million.sdc", MillionNumbers());
    const std::string file = (dir_ / "million.out").string();
    for (const std::string format : {"csv", "json", "text", "xlsx", "ods"}) {
        const CommandResult piped = RunCommand({format, million, "--max-output", "1"});
        EXPECT_EQ(piped.status, 8) << format << ": " << piped.err;
        EXPECT_LE(piped.out.size(), kMegabyte) << format;
        EXPECT_EQ(std::count(piped.err.begin(), piped.err.end(), '\n'), 1) << format << ": " << piped.err;
        EXPECT_NE(piped.err.find("million.sdc: stopped at the limit of 1 MB of output (--max-output)"), std::string::npos)
            << format << ": " << piped.err;

        const CommandResult named = RunCommand({format, million, "--max-output", "1", "-o", file});
        EXPECT_EQ(named.status, 8) << format << ": " << named.err;
        EXPECT_NE(named.err.find("(--max-output); nothing of it is kept"), std::string::npos) << format << ": " << named.err;
        EXPECT_FALSE(std::filesystem::exists(file)) << format;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 2)
            << format << ": only the two documents are there";

        const CommandResult enough = RunCommand({format, million, "--max-output", "64", "-o", file});
        EXPECT_EQ(enough.status, 0) << format << ": " << enough.err;
        EXPECT_GT(std::filesystem::file_size(file), kMegabyte) << format;
        std::filesystem::remove(file);
    }
}

// What a sheet keeps in memory is bounded whatever its text in all may be
// (--max-output): the documents converted at once share --max-memory evenly,
// so that each document's fate is the same however the others fare.
TEST_F(HostileInputsTest, TheTextASheetKeepsIsBoundedByASharedLimit) {
    const std::string formulas = Write("formulas.sdc", RereadingFormulas(400));  // 26 MB of text in one sheet
    const std::string limit = "stopped at the limit of ";
    const CommandResult single = RunCommand({"csv", formulas, "--max-memory", "16"});
    EXPECT_EQ(single.status, 8) << single.err;
    EXPECT_EQ(single.err, "sdcfilter: " + formulas + ": " + limit +
                              "16 MB of a sheet's text in memory (--max-memory); nothing of it is kept\n");
    EXPECT_EQ(single.out, "");

    const CommandResult shared = RunCommand({"convert", "--to", "csv", "--jobs", "2", "--max-memory", "40",
                                             "--output-dir", out_.string(), formulas, good_});
    EXPECT_EQ(shared.status, 8) << shared.err;
    EXPECT_NE(shared.err.find("formulas.sdc: " + limit + "20 MB of a sheet's text in memory (--max-memory)"),
              std::string::npos)
        << shared.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good-S.csv"});

    const CommandResult alone = RunCommand({"convert", "--to", "csv", "--jobs", "1", "--max-memory", "40",
                                            "--output-dir", out_.string(), formulas});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(OutputFiles(), (std::set<std::string>{"formulas-sheet1.csv", "good-S.csv"}));
}

// A workbook is written only once its document was read whole: stopped at
// a limit, a document leaves none.
TEST_F(HostileInputsTest, HostileDocumentsLeaveNoWorkbook) {
    const std::string formulas = Write("formulas.sdc", RereadingFormulas(400));
    const std::string searches = Write("searches.sdc", PoolSearches(20000));
    for (const std::string format : {"xlsx", "ods"}) {
        const CommandResult output = RunCommand({"convert", "--to", format, "--output-dir", out_.string(),
                                                 "--max-output", "8", formulas, good_});
        EXPECT_EQ(output.status, 8) << format << ": " << output.err;
        EXPECT_EQ(OutputFiles(), std::set<std::string>{"good." + format}) << format;
        const CommandResult single = RunCommand({format, formulas, "--max-cells", "100"});
        EXPECT_EQ(single.status, 8) << format << ": " << single.err;
        EXPECT_EQ(single.out, "") << format;
        std::filesystem::remove_all(out_);
    }
    const CommandResult timeout =
        RunCommand({"convert", "--to", "xlsx", "--output-dir", out_.string(), "--timeout", "1", searches, good_});
    EXPECT_EQ(timeout.status, 8) << timeout.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good.xlsx"});
}

TEST_F(HostileInputsTest, PoolSearchesStopAtTheTimeout) {
    const std::string searches = Write("searches.sdc", PoolSearches(20000));
    const CommandResult result =
        RunCommand({"convert", "--to", "csv", "--output-dir", out_.string(), "--timeout", "1", searches, good_});
    EXPECT_EQ(result.status, 8) << result.err;
    EXPECT_NE(result.err.find("searches.sdc: stopped at the limit of 1 seconds (--timeout)"), std::string::npos)
        << result.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good-S.csv"});
}

TEST_F(HostileInputsTest, BrokenBlockChainsAreReportedAsDamage) {
    for (const ChainDamage damage : {ChainDamage::selfLoop, ChainDamage::endsEarly}) {
        const std::string path = Write("chain.sdc", ManyNumbers());
        BreakChain(path, "StarCalcDocument", damage);
        const CommandResult single = RunCommand({"csv", path});
        EXPECT_EQ(single.status, 7) << single.err;
        EXPECT_EQ(single.err.rfind("sdcfilter: " + path + ": damaged: stream \"StarCalcDocument\" gives ", 0), 0u)
            << single.err;
        EXPECT_NE(single.err.find("(its block chain is broken)"), std::string::npos) << single.err;
        EXPECT_EQ(std::count(single.err.begin(), single.err.end(), '\n'), 1) << "one line: " << single.err;
        EXPECT_GT(std::count(single.out.begin(), single.out.end(), '\n'), 10) << "what could be read is written";

        const CommandResult batch = RunCommand({"convert", "--to", "csv", "--force", "--output-dir", out_.string(), path, good_});
        EXPECT_EQ(batch.status, 7) << batch.err;
        EXPECT_NE(batch.err.find("converted 2 of 2 documents (1 damaged)"), std::string::npos) << batch.err;
        const auto files = OutputFiles();
        EXPECT_EQ(files.size(), 2u);
        EXPECT_EQ(files.begin()->rfind("chain-", 0), 0u) << *files.begin();
    }
}

// libgsf logs through GLib on damaged files; its words belong in the
// document's own line, never on standard error by themselves.
TEST_F(HostileInputsTest, TheCompoundLibrarysMessagesJoinTheDocumentsLine) {
    std::vector<std::string> arguments{"convert", "--to", "text", "--jobs", "4", "--output-dir", out_.string()};
    for (int i = 0; i < 8; ++i) {
        const std::string path = Write("loop" + std::to_string(i) + ".sdc", ManyNumbers());
        BreakChain(path, i % 2 == 0 ? "StarCalcDocument" : "SfxStyleSheets", ChainDamage::selfLoop);
        arguments.push_back(path);
    }
    arguments.push_back(good_);
    const CommandResult result = RunCommand(arguments);
    std::istringstream lines(result.err);
    int lineCount = 0;
    for (std::string line; std::getline(lines, line); ++lineCount) {
        EXPECT_EQ(line.rfind("sdcfilter: ", 0), 0u) << "a line that is not ours: " << line;
    }
    EXPECT_EQ(lineCount, 9) << "one line per damaged document and the summary:\n" << result.err;
    EXPECT_NE(result.err.find("libgsf"), std::string::npos) << "its message is kept: " << result.err;
}

TEST_F(HostileInputsTest, ACellInTheLastRowIsReportedAsDamage) {
    sdctest::Document document;
    auto& sheet = document.sheet("Tall");
    sheet.column(0).number(0, 1).number(65535, 2);
    sheet.column(3).number(0, 4);
    const std::string path = Write("tall.sdc", document);
    const CommandResult result = RunCommand({"csv", path});
    EXPECT_EQ(result.status, 7) << result.err;
    EXPECT_EQ(result.err, "sdcfilter: " + path +
                              ": damaged: sheet 1 Tall has a cell in the last possible row; columns may be misplaced\n");
    EXPECT_EQ(result.out.substr(0, 2), "1,") << "converted as far as it can be";
}

// Memory running out inside one document fails that document, not the run.
TEST_F(HostileInputsTest, ExhaustedMemoryFailsOnlyItsDocument) {
    if (SanitizerBuild()) GTEST_SKIP() << "a sanitizer's own reservations do not fit an address-space limit";
    const std::string formulas = Write("formulas.sdc", RereadingFormulas(1600));  // 100 MB of texts
    RunOptions limited;
    limited.addressSpaceBytes = uint64_t{80} << 20;
    const CommandResult result = RunCommand(
        {"convert", "--to", "csv", "--jobs", "1", "--output-dir", out_.string(), formulas, good_}, limited);
    EXPECT_EQ(result.status, 9) << result.err;
    EXPECT_NE(result.err.find("formulas.sdc: out of memory while converting it"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("converted 1 of 2 documents, 1 failed"), std::string::npos) << result.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good-S.csv"});
}

// Memory running out while a sheet's text is made on the renderer's threads
// fails that document alone, as it does on the reading thread.
TEST_F(HostileInputsTest, ExhaustedMemoryWhileRenderingFailsOnlyItsDocument) {
    if (SanitizerBuild()) GTEST_SKIP() << "a sanitizer's own reservations do not fit an address-space limit";
    const std::string wide = Write("wide.sdc", ControlCharacterRows(640));  // 40 MB kept, 240 MB of JSON
    // Read (and written as CSV) in 120 MB of address space; its JSON's blocks need more.
    ASSERT_LT(std::filesystem::file_size(wide), 200000u);
    // One malloc arena for all threads: the limit is then near the memory used.
    ::setenv("MALLOC_ARENA_MAX", "1", 1);
    RunOptions limited;
    limited.addressSpaceBytes = uint64_t{120} << 20;
    const CommandResult result = RunCommand(
        {"convert", "--to", "json", "--jobs", "1", "--output-dir", out_.string(), wide, good_}, limited);
    ::unsetenv("MALLOC_ARENA_MAX");
    EXPECT_EQ(result.status, 9) << result.err;
    EXPECT_NE(result.err.find("wide.sdc: out of memory while converting it"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("converted 1 of 2 documents, 1 failed"), std::string::npos) << result.err;
    EXPECT_EQ(OutputFiles(), std::set<std::string>{"good.json"});
}

// An index of an archive needs the metadata of its damaged documents most:
// info gives what was read before the damage, and the damage beside it, in
// words cut at a word, never inside their parenthesis.
TEST_F(HostileInputsTest, InfoOfADamagedDocumentGivesWhatWasRead) {
    for (const ChainDamage damage : {ChainDamage::selfLoop, ChainDamage::endsEarly}) {
        sdctest::Document document = ManyNumbers();
        document.info->title = "Ledger 1998";
        const std::string path = Write("chain.sdc", document);
        BreakChain(path, "StarCalcDocument", damage);
        const CommandResult lines = RunCommand({"info", "--json", path, good_});
        EXPECT_EQ(lines.status, 7) << lines.err;
        const CommandResult worse = RunCommand({"info", "--json", path, (dir_ / "missing.sdc").string()});
        EXPECT_EQ(worse.status, 2) << "a document not there is graver than a damaged one listed before it";
        std::istringstream objects(lines.out);
        std::string first, second;
        ASSERT_TRUE(std::getline(objects, first) && std::getline(objects, second)) << lines.out;
        const json damaged = json::parse(first);
        EXPECT_EQ(damaged["status"], 7);
        EXPECT_EQ(damaged["properties"]["title"], "Ledger 1998") << first;
        ASSERT_EQ(damaged["sheets"].size(), 1u) << first;
        EXPECT_GT(damaged["sheets"][0]["rows"].get<int>(), 0) << "the rows read before the damage: " << first;
        const std::string message = damaged["message"];
        EXPECT_NE(message.find("(its block chain is broken)"), std::string::npos) << message;
        EXPECT_EQ(json::parse(second)["sheets"].size(), 1u) << "the next document as ever";

        const CommandResult text = RunCommand({"info", path});
        EXPECT_EQ(text.status, 7) << text.err;
        EXPECT_NE(text.out.find("title: Ledger 1998\n"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("Sheets with cells: 1"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(", used range A1:"), std::string::npos) << text.out;

        // Every parenthesis the message opens it closes; a cut ends in "…".
        int depth = 0;
        for (const char c : message) {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            EXPECT_GE(depth, 0) << message;
        }
        EXPECT_EQ(depth, 0) << message;
        EXPECT_EQ(message.find(" )"), std::string::npos) << "no word cut before its parenthesis: " << message;
        if (damage == ChainDamage::selfLoop) {
            EXPECT_NE(message.find("(libgsf"), std::string::npos) << message;
            EXPECT_EQ(message.find("you'll )"), std::string::npos) << "kept whole: " << message;
        }
    }
}

}  // namespace
}  // namespace sdce2e
