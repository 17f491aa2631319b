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
        const CommandResult result = RunCommand({"convert", "--to", format, "--output-dir", out.string(), "--jobs",
                                                 "2", garbage, good, lockedPath});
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
