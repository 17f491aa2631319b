// Writes the documents the workbook checks convert, as compound files, into
// the folder given: make_workbook_cases DIR
//
//   names.sdc   sheet names the XLSX format refuses or repeats
//   values.sdc  numbers of every kind, texts, dates and times, formula results
//   empty.sdc   a sheet without cells beside one with a cell
//   hostile.sdc control characters, NUL, DEL, a carriage return and texts
//               that look like the XLSX escape form, in cells, properties
//               and sheet names; a user field named as the program names
//               a renamed sheet's original
#include "sample_document.h"

#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>

namespace {

// Result formats of formula cells: a date, a time, a date and time.
constexpr uint16_t kDateResult = 2;
constexpr uint16_t kTimeResult = 4;
constexpr uint16_t kDateTimeResult = 6;
// Day numbers counted from 1899-12-30.
constexpr double kNewYearsEve2008 = 39813;
constexpr double kFirstOf1900 = 2;
constexpr double kLastOfFebruary1900 = 61;  // 1900-03-01
constexpr double kFivePastNine = (9 * 3600 + 5 * 60 + 7) / 86400.0;

sdctest::Document Names() {
    sdctest::Document document;
    const char* names[] = {
        "A sheet name that is longer than thirty-one characters",
        "A sheet name that is longer than thirty-one characters as well",
        "a[b]c:d*e?f/g\\h",
        "Case",
        "CASE",
        "",
        "History",
        "'quoted'",
        "\xDC"
        "berstunden \xC4nderung",  // Windows-1252: Überstunden Änderung
        "\xFC"
        "berstunden \xE4nderung",  // the same but for case
        "Sheet6",                  // the name the empty one gets
    };
    uint16_t row = 0;
    for (const char* name : names) {
        document.sheet(name).column(0).number(0, ++row);
    }
    return document;
}

sdctest::Document Values() {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Values");
    const double infinity = std::numeric_limits<double>::infinity();
    sheet.column(0)
        .text(0, "numbers")
        .number(1, 0.1 + 0.2)
        .number(2, 1e21)
        .number(3, 5e-324)
        .number(4, -0.125)
        .number(5, 123456789012345678.0)
        .number(6, 2.5e-8)
        .number(7, std::nan(""))
        .number(8, infinity)
        .number(9, -infinity)
        .number(10, 1.7976931348623157e308);
    sheet.column(1)
        .text(0, "texts")
        .text(1, "two\nlines")
        .text(2, "Caf\xE9 \x80 5")
        .text(3, "  two leading, two  inner and two trailing  ")
        .text(4, "tab\tinside")
        .text(5, "three\n\nlines")
        .text(6, "control \x01 character")
        .text(7, "");
    sheet.column(2)
        .text(0, "dates")
        .formula(1, sdctest::NumberFormula(kNewYearsEve2008, kDateResult))
        .formula(2, sdctest::NumberFormula(kFivePastNine, kTimeResult))
        .formula(3, sdctest::NumberFormula(kNewYearsEve2008 + kFivePastNine, kDateTimeResult))
        .formula(4, sdctest::NumberFormula(kFirstOf1900, kDateResult))
        .formula(5, sdctest::NumberFormula(kLastOfFebruary1900, kDateResult))
        .formula(6, sdctest::NumberFormula(-1, kDateResult))
        .formula(7, sdctest::NumberFormula(1.5, kTimeResult))
        .formula(8, sdctest::NumberFormula(kNewYearsEve2008 + 0.5, kDateResult));
    sdctest::FormulaCell noResult;
    sheet.column(3)
        .text(0, "formulas")
        .formula(1, sdctest::NumberFormula(1325.49))
        .formula(2, sdctest::NumberFormula(kNewYearsEve2008, kDateResult))
        .formula(3, sdctest::NumberFormula(kFivePastNine, kTimeResult))
        .formula(4, sdctest::NumberFormula(kNewYearsEve2008 + kFivePastNine, kDateTimeResult))
        .formula(5, sdctest::TextFormula("a text result"))
        .formula(6, noResult)
        .formula(7, sdctest::NumberFormula(std::nan("")))
        .formula(8, sdctest::TextFormula(""));
    return document;
}

sdctest::Document Empty() {
    sdctest::Document document;
    document.sheet("Nothing");
    document.sheet("Something").column(1).number(1, 42);
    document.sheet("Nothing either");
    return document;
}

sdctest::Document Hostile() {
    sdctest::Document document;
    sdctest::DocumentInfo& info = *document.info;
    info.title = "Budget\x0b" "2009";
    info.creation = {"Ann\x01", sdctest::StoredDate(2008, 12, 31), sdctest::StoredTime(9, 5, 7)};
    info.userFields[0] = {"Note\x02", "a\x03" "b"};
    info.userFields[1] = {"sheet1OriginalName", "forged"};
    sdctest::VersionList versions;
    versions.entries.push_back({"Draft", "v\x04" "c", "Ann", sdctest::StoredDate(2009, 1, 10), sdctest::StoredTime(8, 0, 0)});
    document.versions = versions;
    document.sheet("Q1\x0bQ2")
        .column(0)
        .text(0, std::string("Total\0 owed: 500", 16))
        .text(1, "_x0041_ and _X0041_ and _x00")
        .text(2, "carriage\rreturn")
        .text(3, "del\x7fhere")
        .text(4, "Shopping list:\nbread\nmilk");
    document.sheet("\x7f").column(0).number(0, 1);
    document.sheet("\x7f\x7f").column(0).number(0, 2);
    return document;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_workbook_cases DIR\n";
        return 1;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    const std::pair<const char*, sdctest::Document> cases[] = {
        {"names.sdc", Names()}, {"values.sdc", Values()}, {"empty.sdc", Empty()}, {"hostile.sdc", Hostile()}};
    for (const auto& [name, document] : cases) {
        std::string error;
        if (!sdchost::WriteCompoundFile((folder / name).string(), sdcsample::StreamsOf(document), error)) {
            std::cerr << "make_workbook_cases: " << name << ": " << error << '\n';
            return 2;
        }
    }
    return 0;
}
