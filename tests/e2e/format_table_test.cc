// Every row of the output format table, run as a user would: its command on
// one document, and `convert --to` it, with the files the row promises.
#include "e2e_fixture.h"
#include "archive/output_formats.h"

#include <set>

namespace sdce2e {
namespace {

// Two sheets tell the formats apart: one file per sheet gives two-First and two-Second, one per
// document gives just two, each with the row's extension. Going by the table covers a new row
// without a change here.
TEST_F(CommandTest, EveryOutputFormatIsACommandAndAConvertTarget) {
    sdctest::Document document = OneColumn("First", {"a1", "a2"});
    document.sheet("Second").column(1).number(0, 2);
    const std::string path = Write("two.sdc", document);
    const CommandResult help = RunCommand({"--help"});
    for (const sdctool::OutputFormat& format : sdctool::OutputFormats()) {
        if (!format.available) continue;
        const std::string name(format.name);
        // The line break, the indent and the space after it tie the name to the start of a help
        // line, so a mention inside a sentence does not count.
        EXPECT_NE(help.out.find("\n  " + name + " "), std::string::npos) << name;

        const CommandResult single = RunCommand({name, path});
        EXPECT_EQ(single.status, 0) << name << ": " << single.err;
        EXPECT_FALSE(single.out.empty()) << name;
        const auto file = dir_ / ("single." + name);
        const CommandResult toFile = RunCommand({name, path, "-o", file.string()});
        EXPECT_EQ(toFile.status, 0) << name << ": " << toFile.err;
        EXPECT_EQ(toFile.out, "") << name;
        // A workbook is a ZIP archive, which starts with PK; only that is checked here, while text
        // formats are compared whole.
        if (format.binary) {
            EXPECT_EQ(Slurp(file).substr(0, 2), "PK") << name << ": a whole workbook through -o";
        } else {
            EXPECT_EQ(Slurp(file), single.out) << name << ": -o holds what standard output gets";
        }

        // A folder for each format keeps earlier outputs out of the listing, and comparing sets
        // catches extra files as well as lacking ones.
        const auto out = dir_ / ("out-" + name);
        const CommandResult batch = RunCommand({"convert", "--to", name, "--output-dir", out.string(), path});
        EXPECT_EQ(batch.status, 0) << name << ": " << batch.err;
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            if (!IsOutputRecord(entry.path())) files.insert(entry.path().filename().string());
        const std::string extension(format.extension);
        const std::set<std::string> expected =
            format.filesPer == sdctool::FilesPer::sheet
                ? std::set<std::string>{"two-First" + extension, "two-Second" + extension}
                : std::set<std::string>{"two" + extension};
        EXPECT_EQ(files, expected) << name;
        // Only a format with one file per document has a single file to hold against the command's
        // output.
        if (format.filesPer == sdctool::FilesPer::document) {
            EXPECT_EQ(Slurp(out / ("two" + extension)), single.out) << name << ": the same bytes as the command's";
        }
    }
}

}  // namespace
}  // namespace sdce2e
