// CSV (RFC 4180) of one sheet: every row of the used extent (up to the last
// row and column holding a value), every row as wide as it, records ending in
// CRLF, fields quoted when they hold a quote, a comma or a line break; or in
// another dialect of the same.
#pragma once

#include "model/document_model.h"
#include "render/value_text.h"

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace sdchost {

// What a CSV reader on the other side expects. The delimiter is never a
// character of a number or date text (no letter, digit, space, '.', '+', '-'
// or ':'), so that only texts ever need quotes.
struct CsvDialect {
    char delimiter = ',';
    bool quoteAll = false;      // every field that holds a value quoted, not only those that need it
    bool lineFeedOnly = false;  // records end in LF instead of CRLF
    bool byteOrderMark = false;  // the UTF-8 byte order mark first, for programs that need it
    // A text a spreadsheet program would take for a formula (starting with
    // '=', '+', '-', '@', a tab or a carriage return) gets a leading "'",
    // which such programs read as "this is text" and drop. Numbers never do.
    bool escapeFormulas = false;

    [[nodiscard]] static bool AllowedDelimiter(char c);
};

// A text cell's field: escaped as the dialect asks, quoted where it needs it.
void WriteCsvField(std::string& out, std::string_view field, const CsvDialect& dialect = {});
// Whether a spreadsheet program reading the text from CSV would take it for a formula.
[[nodiscard]] bool LooksLikeFormula(std::string_view text);
void WriteCsvSheet(std::ostream& out, const Sheet& sheet, const ValueStyle& style, const CsvDialect& dialect = {});

// Which sheet a command means: a number counts sheets from 1 (a sheet of
// that name is taken only when there are fewer sheets), anything else is a
// sheet name.
struct SheetChoice {
    std::optional<uint32_t> position;  // from 1
    std::string name;

    [[nodiscard]] static SheetChoice Parse(std::string_view text);
    [[nodiscard]] static SheetChoice First() { return {1, {}}; }
};

// Renders the chosen sheet as CSV, keeping no other sheet's cells.
class CsvSheetListener final : public DocumentListener {
public:
    CsvSheetListener(std::ostream& out, SheetChoice choice, DateStyle dates, CsvDialect dialect = {});

    void OnHeader(const DocumentHeader& header) override;
    bool OnSheetStart(const SheetSummary& summary) override;
    void OnSheet(Sheet& sheet) override;
    [[nodiscard]] bool WantsMoreSheets() const override { return !written_; }

    // After the reading: renders a sheet taken by name as the fallback of a
    // number. False when no sheet matched.
    bool Finish();
    [[nodiscard]] const std::vector<std::string>& sheetNames() const { return names_; }

private:
    [[nodiscard]] bool ByPosition(const SheetSummary& summary) const;
    [[nodiscard]] bool ByName(const SheetSummary& summary) const;

    std::ostream& out_;
    SheetChoice choice_;
    ValueStyle style_;
    CsvDialect dialect_;
    bool written_ = false;
    std::optional<Sheet> fallback_;
    std::vector<std::string> names_;
};

}  // namespace sdchost
