// Writes the documents the Python tests read, made by the test document
// builder, into a folder: make_python_fixtures DIR
#include "compound/compound_writer.h"
#include "doc_builder.h"
#include "sample_document.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using sdcsample::kDateResult;
using sdcsample::kDateTimeResult;
using sdcsample::kHalfPastNine;
using sdcsample::kNewYearsEve2008;
using sdcsample::kTimeResult;

constexpr double kYear3000 = 401769;        // 3000-01-01: a date, beyond pandas' timestamps
constexpr double kBeyondCalendars = 3.0e6;  // no year below 10000
constexpr uint16_t kTableRows = 40;
constexpr uint16_t kBigRows = 2000;
constexpr uint8_t kBigColumns = 6;

// Every kind of value, one column each, under a header row; row 2 left empty.
sdctest::Document Values() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Values");
    sheet.column(0).text(0, "number").number(1, 1.5).number(3, -2).number(4, 1e21);
    sheet.column(1).text(0, "text").text(1, "Caf\xE9").text(3, "two\nlines").text(4, "tab\tinside");
    sheet.column(2)
        .text(0, "date")
        .formula(1, sdctest::NumberFormula(kNewYearsEve2008, kDateResult))
        .formula(3, sdctest::NumberFormula(kNewYearsEve2008 + 0.75, kDateResult))
        .formula(4, sdctest::NumberFormula(-1, kDateResult));
    sheet.column(3)
        .text(0, "time")
        .formula(1, sdctest::NumberFormula(kHalfPastNine, kTimeResult))
        .formula(3, sdctest::NumberFormula(0.5 + 0.25 / 86400, kTimeResult))
        .formula(4, sdctest::NumberFormula(kNewYearsEve2008 + kHalfPastNine, kTimeResult));
    sheet.column(4)
        .text(0, "datetime")
        .formula(1, sdctest::NumberFormula(kNewYearsEve2008 + kHalfPastNine, kDateTimeResult))
        .formula(3, sdctest::NumberFormula(kNewYearsEve2008 + 1, kDateTimeResult));
    sheet.column(5)
        .text(0, "mixed")
        .number(1, 7)
        .text(3, "seven")
        .formula(4, sdctest::NumberFormula(kNewYearsEve2008, kDateResult));
    sheet.column(6).text(0, "empty");
    sheet.column(7)
        .text(0, "far dates")
        .formula(1, sdctest::NumberFormula(kYear3000, kDateResult))
        .formula(3, sdctest::NumberFormula(kBeyondCalendars, kDateResult));
    sheet.column(8).text(0, "number").number(1, 3);  // a second "number" header
    return document;
}

// Three sheets, each with its own numbers; the third shares the first's name.
sdctest::Document Sheets() {
    sdctest::Document document;
    document.sheet("First").column(0).text(0, "n").number(1, 1).number(2, 2);
    document.sheet("Second").column(0).text(0, "n").number(1, 10).number(2, 20).number(3, 30);
    sdctest::Sheet& third = document.sheet("First");
    third.column(0).text(0, "n").number(1, 100);
    third.column(1).text(0, "m").text(1, "x");
    return document;
}

// Two title rows, a header row, then numbered rows: n, n squared, a label,
// a date.
sdctest::Document Table() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Table");
    sheet.column(0).text(0, "Quarterly figures").text(2, "id");
    sheet.column(1).text(1, "(made for the tests)").text(2, "square");
    sheet.column(2).text(2, "label");
    sheet.column(3).text(2, "day");
    for (uint16_t n = 1; n <= kTableRows; ++n) {
        const uint16_t row = static_cast<uint16_t>(n + 2);
        sheet.column(0).number(row, n);
        sheet.column(1).number(row, static_cast<double>(n) * n);
        sheet.column(2).text(row, "row " + std::to_string(n));
        sheet.column(3).formula(row, sdctest::NumberFormula(kNewYearsEve2008 + n, kDateResult));
    }
    return document;
}

// Full columns under a header row, the shape of most tables: numbers in A to
// C, and D the same but for a date in its eighth row.
sdctest::Document Numbers() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Numbers");
    for (uint8_t column = 0; column < 4; ++column) {
        sdctest::ColumnEntry& entry = sheet.column(column);
        entry.text(0, std::string(1, static_cast<char>('a' + column)));
        for (uint16_t row = 1; row < 30; ++row) {
            if (column == 3 && row == 7) {
                entry.formula(row, sdctest::NumberFormula(kNewYearsEve2008, kDateResult));
            } else {
                entry.number(row, row * 0.5 + column * 100);
            }
        }
    }
    return document;
}

// Enough cells that sixteen threads reading at once overlap: numbers, texts
// and dates in turn.
sdctest::Document Big(int seed) {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Big" + std::to_string(seed));
    for (uint8_t column = 0; column < kBigColumns; ++column) {
        sdctest::ColumnEntry& entry = sheet.column(column);
        entry.text(0, "c" + std::to_string(column));
        for (uint16_t row = 1; row < kBigRows; ++row) {
            const double value = seed * 1e6 + row * 10.0 + column;
            switch (column % 3) {
            case 0: entry.number(row, value / 8); break;
            case 1: entry.text(row, "t" + std::to_string(static_cast<long long>(value))); break;
            default: entry.formula(row, sdctest::NumberFormula(kNewYearsEve2008 + row, kDateTimeResult)); break;
            }
        }
    }
    return document;
}

// Whole numbers (an id), fractions, and each of them with a gap; a column
// empty but for its header; a large whole number and negative ones. A
// second sheet has whole numbers and fractions without a gap.
sdctest::Document Gaps() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Gaps");
    const char* headers[] = {"id", "share", "count", "price", "nothing", "big", "signed"};
    for (uint8_t column = 0; column < 7; ++column) sheet.column(column).text(0, headers[column]);
    for (uint16_t row = 1; row <= 6; ++row) {
        sheet.column(0).number(row, row);
        sheet.column(1).number(row, row * 0.25 + 0.125);
        if (row != 3) sheet.column(2).number(row, row * 10);
        if (row != 5) sheet.column(3).number(row, row + 0.5);
        sheet.column(5).number(row, 1e15 + row);
        sheet.column(6).number(row, row % 2 ? -row : row * 1000);
    }
    // The same without gaps: a table whose columns lie whole in the cell store.
    sdctest::Sheet& full = document.sheet("Full");
    full.column(0).text(0, "id");
    full.column(1).text(0, "share");
    full.column(2).text(0, "big");
    full.column(3).text(0, "beyond int64");
    for (uint16_t row = 1; row <= 6; ++row) {
        full.column(0).number(row, row);
        full.column(1).number(row, row * 0.25 + 0.125);
        full.column(2).number(row, 1e15 + row);
        full.column(3).number(row, 1e21 * row);
    }
    return document;
}

// Texts pandas reads as missing by default, texts that look like numbers,
// flags for true_values and false_values, a comment, and numbers beside them.
sdctest::Document NaTexts() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Texts");
    const char* missing[] = {"NA", "n/a", "NaN", "null", "#N/A", "-nan", "kept", "NULL"};
    const char* numeric[] = {"1200", "1,000", "2,5", "3.5", "x", "-7", "1e3", "0012"};
    const char* flags[] = {"yes", "no", "yes", "no", "maybe", "yes", "no", "yes"};
    sheet.column(0).text(0, "label");
    sheet.column(1).text(0, "digits");
    sheet.column(2).text(0, "flag");
    sheet.column(3).text(0, "amount");
    sheet.column(4).text(0, "note");
    for (uint16_t row = 1; row <= 8; ++row) {
        sheet.column(0).text(row, missing[row - 1]);
        sheet.column(1).text(row, numeric[row - 1]);
        sheet.column(2).text(row, flags[row - 1]);
        sheet.column(3).number(row, row * 5);
        sheet.column(4).text(row, row == 4 ? "#a comment" : row == 6 ? "" : "note " + std::to_string(row));
    }
    return document;
}

// Dates under a header (one column with a gap, one of date-times), and the
// same dates in a sheet without a header row.
sdctest::Document Dates() {
    sdctest::Document document;
    sdctest::Sheet& dated = document.sheet("Dated");
    dated.column(0).text(0, "day");
    dated.column(1).text(0, "stamp");
    dated.column(2).text(0, "due");
    dated.column(3).text(0, "amount");
    sdctest::Sheet& bare = document.sheet("Bare");
    for (uint16_t row = 1; row <= 5; ++row) {
        const double day = kNewYearsEve2008 + row * 31;
        dated.column(0).formula(row, sdctest::NumberFormula(day, kDateResult));
        dated.column(1).formula(row, sdctest::NumberFormula(day + kHalfPastNine, kDateTimeResult));
        if (row != 2) dated.column(2).formula(row, sdctest::NumberFormula(day + 7, kDateResult));
        dated.column(3).number(row, row * 1.5);
        bare.column(0).formula(row - 1, sdctest::NumberFormula(day, kDateResult));
        bare.column(1).number(row - 1, row);
    }
    return document;
}

// A sheet of values, one with cells but no value, one with a header row only.
sdctest::Document EmptySheets() {
    sdctest::Document document;
    document.sheet("Filled").column(0).text(0, "n").number(1, 1).number(2, 2);
    // Cells without a value: an empty cell and an empty text.
    document.sheet("Blank").column(1).empty(0).text(2, "");
    sdctest::Sheet& headed = document.sheet("Header only");
    headed.column(0).text(0, "a");
    headed.column(1).text(0, "b");
    return document;
}

// Twelve small sheets, each its own numbers.
sdctest::Document ManySheets() {
    sdctest::Document document;
    for (int number = 1; number <= 12; ++number) {
        sdctest::Sheet& sheet = document.sheet("S" + std::to_string(number));
        sheet.column(0).text(0, "k").number(1, number).number(2, number * 2);
        sheet.column(1).text(0, "v").number(1, number / 4.0).text(2, "t" + std::to_string(number));
    }
    return document;
}

bool WriteStreams(const std::filesystem::path& path, const std::vector<sdchost::NamedStream>& streams) {
    std::string error;
    if (sdchost::WriteCompoundFile(path.string(), streams, error)) return true;
    std::cerr << "make_python_fixtures: " << path.string() << ": " << error << '\n';
    return false;
}

bool Write(const std::filesystem::path& path, const sdctest::Document& document) {
    return WriteStreams(path, sdcsample::StreamsOf(document));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_python_fixtures DIR\n";
        return 1;
    }
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);

    sdctest::Document protectedDocument = Table();
    protectedDocument.info->protection = 1;
    sdctest::Document noStyles = Table();
    noStyles.styles.reset();
    // A cell in the last row a 16-bit row number names: the sheet's row count
    // wraps to 0 and the command reads it as damaged.
    sdctest::Document lastRow;
    lastRow.sheet("Tall").column(0).text(0, "top").number(65535, 1);
    lastRow.sheet("After").column(0).text(0, "after");

    bool ok = Write(dir / "sample.sdc", sdcsample::SampleDocument()) && Write(dir / "values.sdc", Values()) &&
              Write(dir / "sheets.sdc", Sheets()) && Write(dir / "table.sdc", Table()) &&
              Write(dir / "numbers.sdc", Numbers()) && Write(dir / "gaps.sdc", Gaps()) &&
              Write(dir / "natexts.sdc", NaTexts()) && Write(dir / "dates.sdc", Dates()) &&
              Write(dir / "emptysheets.sdc", EmptySheets()) && Write(dir / "many.sdc", ManySheets()) &&
              Write(dir / "protected.sdc", protectedDocument) && Write(dir / "nostyles.sdc", noStyles) &&
              Write(dir / "nosheets.sdc", sdctest::Document{}) && Write(dir / "lastrow.sdc", lastRow) &&
              WriteStreams(dir / "other.sdc", {{"WordDocument", {1, 2, 3}}});
    for (int seed = 0; seed < 4 && ok; ++seed) ok = Write(dir / ("big" + std::to_string(seed) + ".sdc"), Big(seed));
    std::ofstream(dir / "text.sdc", std::ios::binary) << "plain text, not a compound file\n";
    return ok ? 0 : 2;
}
