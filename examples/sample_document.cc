/*
 * Builds a small workbook in memory and turns it into named byte streams for a compound file.
 * SampleDocument starts from an empty document and passes it by reference through four helpers,
 * three adding a sheet each and the last filling in properties and a version. StreamsOf then
 * serialises any such document, not just this one.
 */
#include "sample_document.h"

namespace sdcsample {
namespace {

// Formula cells carry only a stored result, so the total is written by hand: 1200 + 85.5 + 39.99 =
// 1325.49. Change an amount and this must change too.
void AddBudget(sdctest::Document& document) {
    sdctest::Sheet& sheet = document.sheet("Budget");
    sheet.column(0).text(0, "Item").text(1, "Rent").text(2, "Power").text(3, "Phone").text(4, "Total");
    sheet.column(1)
        .text(0, "Amount")
        .number(1, 1200)
        .number(2, 85.5)
        .number(3, 39.99)
        .formula(4, sdctest::NumberFormula(1325.49));
    sheet.column(2)
        .text(0, "Due")
        .formula(1, sdctest::NumberFormula(kNewYearsEve2008, kDateResult))
        .formula(2, sdctest::NumberFormula(kNewYearsEve2008 + 15, kDateResult))
        .formula(3, sdctest::NumberFormula(kNewYearsEve2008 + 20, kDateResult));
    // Whole days and the day's fraction add up in one number: 39813 - 2 + 34200/86400 is
    // 2008-12-29 at 09:30. The fraction alone, about 0.3958, is a bare time.
    sheet.column(3)
        .text(0, "Paid at")
        .formula(1, sdctest::NumberFormula(kNewYearsEve2008 - 2 + kHalfPastNine, kDateTimeResult))
        .formula(2, sdctest::NumberFormula(kHalfPastNine, kTimeResult));
}

void AddNotes(sdctest::Document& document) {
    sdctest::Sheet& sheet = document.sheet("Notes");
    // Row 4 is skipped here, yet column 2 fills it.
    sheet.column(0)
        .text(0, "Shopping list:\nbread\nmilk")
        .text(1, "Caf\xE9 au lait, \"strong\"")
        .edit(2, sdctest::ParagraphEdit({"An edit cell"}))
        .formula(3, sdctest::TextFormula("formula text"))
        .text(5, "after a gap");
    sheet.column(2).text(1, "tab\tinside").number(4, -0.125);
}

void AddSparse(sdctest::Document& document) {
    sdctest::Sheet& sheet = document.sheet("Sparse");
    // Columns 0 and 2 and row 0 stay empty, and the values span very small to very large
    // magnitudes.
    sheet.column(1).number(1, 1);
    sheet.column(3).number(4, 2.5e-8).number(6, 1e21);
}

void AddProperties(sdctest::Document& document) {
    // Dereferenced unchecked, so the document must already hold an info block.
    sdctest::DocumentInfo& info = *document.info;
    info.creation = {"Ann Example", sdctest::StoredDate(2008, 12, 31), sdctest::StoredTime(9, 5, 7)};
    info.change = {"Bob Example", sdctest::StoredDate(2009, 1, 15), sdctest::StoredTime(11, 0, 0)};
    info.printing = {"Ann Example", sdctest::StoredDate(2009, 1, 16), sdctest::StoredTime(8, 0, 0)};
    info.title = "Sample budget";
    info.subject = "Household";
    info.comment = "Made by examples/make_sample\nfor the sdcfilter command";
    info.keywords = "sample, budget";
    info.userFields[0] = {"Project", "Demo"};
    info.userFields[1] = {"Reviewed", "yes"};
    info.editingTime = sdctest::StoredTime(0, 42, 10);
    info.revision = 7;

    sdctest::VersionList versions;
    versions.entries.push_back({"Draft", "First draft for review", "Ann Example", sdctest::StoredDate(2009, 1, 10),
                                sdctest::StoredTime(10, 0, 0)});
    document.versions = versions;
}

}  // namespace

sdctest::Document SampleDocument() {
    sdctest::Document document;
    AddBudget(document);
    AddNotes(document);
    AddSparse(document);
    AddProperties(document);
    return document;
}

std::vector<sdchost::NamedStream> StreamsOf(const sdctest::Document& document) {
    std::vector<sdchost::NamedStream> streams;
    for (const auto& [name, bytes] : sdctest::Build(document).streams.byName()) streams.push_back({name, bytes});
    return streams;
}

}  // namespace sdcsample
