// The workbook formats as the command writes them: a whole workbook or none.
// Their contents are read back by other programs in tests/workbooks.
#include "e2e_fixture.h"

#include <set>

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
