/*
 * Builds the spreadsheets the benchmarks read, in memory and with the same content on every run.
 * On the first request for a kind, Document has Make pick a builder, which fills a test document
 * cell by cell and passes it to Finish to become stream bytes. Cell values come from the cell's
 * place or from a Sequence with a fixed seed. A builder draws its texts from one running Sequence,
 * so changing the order of its draws changes the bytes that are measured.
 */
#include "bench_documents.h"

#include "doc_builder.h"

#include <memory>
#include <mutex>

namespace sdcbench {
namespace {

using sdctest::Cell;
using sdctest::ColumnEntry;
using sdctest::EditCell;
using sdctest::FormulaCell;
using sdctest::Sheet;
using sdctest::TextField;

constexpr const char* kCalcStream = "StarCalcDocument";

// A small linear congruential generator: the same documents on every run and
// every machine.
class Sequence {
public:
    explicit Sequence(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        // The low bits of such a generator repeat with short periods, so they are dropped; 24 bits
        // remain, at most 16,777,215.
        return state_ >> 8;
    }
    // Both ends are included: between(20, 200) takes the remainder by 181 and adds 0 to 180 to 20.
    // low must not exceed high.
    uint32_t between(uint32_t low, uint32_t high) { return low + next() % (high - low + 1); }

private:
    uint32_t state_;
};

// Letters, digits and spaces: what a column of names or remarks holds.
std::string TextOf(Sequence& sequence, uint32_t length) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
    std::string text(length, ' ');
    // The array's size counts the closing zero byte, hence the minus 1: 64 characters to pick
    // from, two of them spaces.
    for (char& c : text) c = kAlphabet[sequence.next() % (sizeof kAlphabet - 1)];
    return text;
}

// `cells` is taken as given, not counted, so a builder that changes its loops must change the
// number it passes here.
BenchDocument Finish(DocumentKind kind, std::string described, uint64_t cells, const sdctest::Document& document) {
    BenchDocument built{NameOf(kind), std::move(described), cells, {}};
    built.streams = sdctest::Build(document).streams.byName();
    return built;
}

// Rows are cast to 16 bits and columns to 8, so beyond 65,536 rows or 256 columns the indexes
// would wrap and repeat. The full sheets end at row index 65,534.
void FillNumbers(Sheet& sheet, uint32_t rows, uint32_t columns, double (*valueAt)(uint32_t, uint32_t) = NumberAt) {
    for (uint32_t c = 0; c < columns; ++c) {
        ColumnEntry& column = sheet.column(static_cast<uint8_t>(c));
        column.cells.reserve(rows);
        for (uint32_t r = 0; r < rows; ++r) column.number(static_cast<uint16_t>(r), valueAt(r, c));
    }
}

BenchDocument NumberHeavy() {
    constexpr uint32_t kRows = 62500;
    constexpr uint32_t kColumns = 16;
    sdctest::Document d;
    FillNumbers(d.sheet("Numbers"), kRows, kColumns);
    return Finish(DocumentKind::numberHeavy, "1 sheet, 16 x 62,500 number cells", uint64_t{kRows} * kColumns, d);
}

BenchDocument FullColumns() {
    sdctest::Document d;
    FillNumbers(d.sheet("Numbers"), kFullRows, kFullColumns);
    return Finish(DocumentKind::fullColumns, "1 sheet, 16 x 65,535 number cells", uint64_t{kFullRows} * kFullColumns, d);
}

BenchDocument FullDoubles() {
    sdctest::Document d;
    FillNumbers(d.sheet("Doubles"), kFullRows, kFullColumns, DoubleAt);
    return Finish(DocumentKind::fullDoubles, "1 sheet, 16 x 65,535 full-precision doubles",
                  uint64_t{kFullRows} * kFullColumns, d);
}

BenchDocument TextHeavy() {
    constexpr uint32_t kRows = 50000;
    constexpr uint32_t kColumns = 4;
    Sequence sequence(7);
    sdctest::Document d;
    Sheet& sheet = d.sheet("Texts");
    for (uint32_t c = 0; c < kColumns; ++c) {
        ColumnEntry& column = sheet.column(static_cast<uint8_t>(c));
        column.cells.reserve(kRows);
        for (uint32_t r = 0; r < kRows; ++r)
            column.text(static_cast<uint16_t>(r), TextOf(sequence, sequence.between(20, 200)));
    }
    return Finish(DocumentKind::textHeavy, "1 sheet, 4 x 50,000 texts of 20 to 200 bytes", uint64_t{kRows} * kColumns, d);
}

// Three formulas in four have a number result (every other one a date), the
// fourth a short text.
BenchDocument FormulaResults() {
    constexpr uint32_t kRows = 50000;
    constexpr uint32_t kColumns = 4;
    constexpr uint16_t kDateResult = 2;
    Sequence sequence(11);
    sdctest::Document d;
    Sheet& sheet = d.sheet("Formulas");
    for (uint32_t c = 0; c < kColumns; ++c) {
        ColumnEntry& column = sheet.column(static_cast<uint8_t>(c));
        column.cells.reserve(kRows);
        for (uint32_t r = 0; r < kRows; ++r) {
            const auto row = static_cast<uint16_t>(r);
            switch (r % 4) {
            case 0: column.formula(row, sdctest::NumberFormula(NumberAt(r, c))); break;
            // The remainder keeps the values from 36526 to 40175: row 1 gets 36527, row 3,649 gets
            // 40175, and row 3,653 starts over with 36529.
            case 1: column.formula(row, sdctest::NumberFormula(36526.0 + r % 3650, kDateResult)); break;
            case 2: column.formula(row, sdctest::NumberFormula(NumberAt(r, c) * 3)); break;
            default: column.formula(row, sdctest::TextFormula(TextOf(sequence, sequence.between(4, 16)))); break;
            }
        }
    }
    return Finish(DocumentKind::formulaResults, "1 sheet, 4 x 50,000 formulas: number, date and text results",
                  uint64_t{kRows} * kColumns, d);
}

// Every other edit cell holds a paragraph; the others carry a pool of their
// own that leads to the text items of the document's pool, read in order.
BenchDocument EditCells() {
    constexpr uint32_t kRows = 25000;
    constexpr uint32_t kColumns = 4;
    constexpr uint16_t kTextItem = 4022;
    constexpr uint16_t kSteppedItem = 3994;
    Sequence sequence(13);
    sdctest::Document d;
    Sheet& sheet = d.sheet("Edits");
    // One constant payload serves the 50,000 lookup cells; which text belongs to a cell follows
    // from the order of `items`, not from the payload.
    const auto lookup = std::make_shared<const EditCell>(sdctest::OwnPoolEdit({kSteppedItem, kTextItem}));
    std::vector<TextField> items;
    for (uint32_t c = 0; c < kColumns; ++c) {
        ColumnEntry& column = sheet.column(static_cast<uint8_t>(c));
        column.cells.reserve(kRows);
        for (uint32_t r = 0; r < kRows; ++r) {
            const auto row = static_cast<uint16_t>(r);
            if (r % 2 == 0) {
                column.edit(row, sdctest::ParagraphEdit({TextOf(sequence, sequence.between(10, 60))}));
            } else {
                column.cell(Cell{.row = row, .kind = sdctest::EditCellKind, .payload = lookup});
                // Appended column by column, like the cells: row 1 of column 0 goes with item 0,
                // row 3 with item 1, and row 1 of column 1 with item 12,500. Another order would
                // give the cells other texts.
                items.emplace_back(TextOf(sequence, sequence.between(10, 60)));
            }
        }
    }
    d.styles = sdctest::TextItemStyles(std::move(items));
    return Finish(DocumentKind::editCells, "1 sheet, 4 x 25,000 edit cells, half of them item-pool lookups",
                  uint64_t{kRows} * kColumns, d);
}

BenchDocument SmallSheets() {
    constexpr uint32_t kSheets = 1000;
    constexpr uint32_t kRows = 10;
    constexpr uint32_t kColumns = 5;
    Sequence sequence(17);
    sdctest::Document d;
    for (uint32_t s = 0; s < kSheets; ++s) {
        Sheet& sheet = d.sheet("Sheet" + std::to_string(s + 1));
        for (uint32_t c = 0; c < kColumns; ++c) {
            ColumnEntry& column = sheet.column(static_cast<uint8_t>(c));
            for (uint32_t r = 0; r < kRows; ++r) {
                const auto row = static_cast<uint16_t>(r);
                // The texts run on from sheet to sheet, while NumberAt sees only row and column,
                // so the number columns are the same on every sheet.
                if (c == 0) column.text(row, TextOf(sequence, sequence.between(5, 20)));
                else column.number(row, NumberAt(r, c));
            }
        }
    }
    return Finish(DocumentKind::smallSheets, "1,000 sheets of 5 x 10 cells (a text column, four number columns)",
                  uint64_t{kSheets} * kRows * kColumns, d);
}

BenchDocument WideSheet() {
    constexpr uint32_t kRows = 1000;
    constexpr uint32_t kColumns = 256;
    Sequence sequence(19);
    sdctest::Document d;
    Sheet& sheet = d.sheet("Wide");
    for (uint32_t c = 0; c < kColumns; ++c) {
        ColumnEntry& column = sheet.column(static_cast<uint8_t>(c));
        column.cells.reserve(kRows);
        for (uint32_t r = 0; r < kRows; ++r) {
            const auto row = static_cast<uint16_t>(r);
            // Columns 0, 8 and so on up to 248 hold texts: 32,000 texts beside 224,000 numbers.
            if (c % 8 == 0) column.text(row, TextOf(sequence, sequence.between(5, 30)));
            else column.number(row, NumberAt(r, c));
        }
    }
    return Finish(DocumentKind::wideSheet, "1 sheet, 256 columns x 1,000 rows, every eighth column texts",
                  uint64_t{kRows} * kColumns, d);
}

BenchDocument Make(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::numberHeavy: return NumberHeavy();
    case DocumentKind::textHeavy: return TextHeavy();
    case DocumentKind::formulaResults: return FormulaResults();
    case DocumentKind::editCells: return EditCells();
    case DocumentKind::smallSheets: return SmallSheets();
    case DocumentKind::wideSheet: return WideSheet();
    case DocumentKind::fullColumns: return FullColumns();
    case DocumentKind::fullDoubles: return FullDoubles();
    }
    // Reached only by a value outside the enumeration; the empty document has no streams, so
    // calcStream() on it throws.
    return {};
}

}  // namespace

// The summary finds times, costs and budget documents by these names, so a name changed here must
// be changed in its budget list too.
const char* NameOf(DocumentKind kind) {
    switch (kind) {
    case DocumentKind::numberHeavy: return "number_heavy";
    case DocumentKind::textHeavy: return "text_heavy";
    case DocumentKind::formulaResults: return "formula_results";
    case DocumentKind::editCells: return "edit_cells";
    case DocumentKind::smallSheets: return "small_sheets";
    case DocumentKind::wideSheet: return "wide_sheet";
    case DocumentKind::fullColumns: return "full_columns";
    case DocumentKind::fullDoubles: return "full_doubles";
    }
    return "";
}

// at() throws std::out_of_range when the stream is absent. The reference leads into `streams` and
// lasts no longer than the document.
const std::vector<uint8_t>& BenchDocument::calcStream() const { return streams.at(kCalcStream); }

// Numbers the cells row by row, 16 to a row, and divides by 4: row 2, column 3 gives 35 / 4 =
// 8.75. On a wider sheet values recur: row 0, column 16 and row 1, column 0 both give 4.
double NumberAt(uint32_t row, uint32_t column) {
    // Quarters: exact in binary and short in decimal, so that every tool
    // writes and reads them the same way.
    return static_cast<double>(row * kFullColumns + column) / 4.0;
}

// The 1 added to the cell's number keeps the first cell off zero, which the mixing steps would
// leave at zero and so turn into -1,000,000.
double DoubleAt(uint32_t row, uint32_t column) {
    // SplitMix64 of the cell's place: the same numbers on every machine.
    uint64_t bits = (uint64_t{row} * kFullColumns + column + 1) * 0x9E3779B97F4A7C15ull;
    bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
    bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
    bits ^= bits >> 31;
    constexpr int kFractionBits = 53;
    constexpr double kRange = 1e6;
    const double unit = static_cast<double>(bits >> (64 - kFractionBits)) * 0x1p-53;  // [0, 1)
    // Stretches [0, 1) to [-1, 1) and then to the range: a unit of 0.75 gives 0.5 and so 500,000.
    return (2 * unit - 1) * kRange;
}

const BenchDocument& Document(DocumentKind kind) {
    static std::mutex lock;
    static std::map<DocumentKind, std::unique_ptr<BenchDocument>> made;
    // Held while a document is built, so two threads cannot build the same one twice; a thread
    // that asks for another kind waits too.
    std::lock_guard guard(lock);
    auto& slot = made[kind];
    // If building throws, the slot stays empty and the next call tries again.
    if (!slot) slot = std::make_unique<BenchDocument>(Make(kind));
    return *slot;
}

}  // namespace sdcbench
