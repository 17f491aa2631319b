/*
 * Writes one chosen sheet of a document as CSV. The listener takes the date base from the header,
 * says for each sheet that starts whether it wants it, and renders the chosen one when its cells
 * arrive. A sheet that might be the right one only by name can be held back, so Finish must be
 * called after the last sheet to write it and to learn whether anything was written. Rendering
 * gathers text in a buffer that goes to the stream in large pieces.
 */
#include "csv_renderer.h"

#include <algorithm>

namespace sdchost {
namespace {

constexpr std::string_view kRecordEnd = "\r\n";
// The records are handed to the stream in pieces of about this size.
constexpr size_t kWriteBytes = size_t{1} << 18;

// Numbers, dates and times never need quotes.
void AppendNumberField(std::string& out, const CellView& cell, const ValueStyle& style) {
    // If DayNumberText gives no text for the number, the cell falls through to the plain number
    // form below.
    if (style.dates == DateStyle::iso && cell.format != DisplayFormat::plain) {
        if (const auto text = DayNumberText(cell.number, cell.format, style.dateBase)) {
            out.append(*text);
            return;
        }
    }
    char text[kNumberTextCapacity];
    out.append(text, WriteNumberText(cell.number, text));
}

void Flush(std::ostream& out, std::string& pending) {
    out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    pending.clear();
}

}  // namespace

void WriteCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    // Quotes inside the field are doubled: a"b becomes "a""b".
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void WriteCsvSheet(std::ostream& out, const Sheet& sheet, const ValueStyle& style) {
    std::string pending;
    // Flushing happens between rows, so the buffer can pass kWriteBytes by one row; twice the size
    // holds any row shorter than kWriteBytes without reallocating.
    pending.reserve(kWriteBytes * 2);
    for (uint32_t row = 0; row < sheet.rowCount(); ++row) {
        // Column c's field follows the record's c-th comma.
        uint32_t commas = 0;
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column >= sheet.width) break;  // columns ascend within a row
            // With width 6 and cells in columns 1 and 4, this adds 1 comma, then 3, and the line
            // after the loop adds 6 - 1 - 4 = 1, five in all.
            pending.append(placed.column - commas, ',');
            commas = placed.column;
            if (placed.cell.kind == CellKind::number) AppendNumberField(pending, placed.cell, style);
            else if (placed.cell.kind == CellKind::text) WriteCsvField(pending, placed.cell.text);
        }
        // The test keeps the unsigned subtraction from wrapping on a sheet of width 0.
        if (sheet.width > 0) pending.append(sheet.width - 1 - commas, ',');
        pending.append(kRecordEnd);
        if (pending.size() >= kWriteBytes) Flush(out, pending);
    }
    Flush(out, pending);
}

SheetChoice SheetChoice::Parse(std::string_view text) {
    SheetChoice choice;
    choice.name = std::string(text);
    // Nine digits at most keep the value within 32 bits, so stoul cannot throw; longer digit
    // strings count as names only.
    const bool digits =
        !text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) choice.position = static_cast<uint32_t>(std::stoul(std::string(text)));
    return choice;
}

CsvSheetListener::CsvSheetListener(std::ostream& out, SheetChoice choice, DateStyle dates)
    : out_(out), choice_(std::move(choice)) {
    style_.dates = dates;
}

void CsvSheetListener::OnHeader(const DocumentHeader& header) { style_.dateBase = header.dateBase; }

bool CsvSheetListener::ByPosition(const SheetSummary& summary) const {
    return choice_.position && summary.index + 1 == *choice_.position;
}

bool CsvSheetListener::ByName(const SheetSummary& summary) const {
    return !choice_.name.empty() && summary.name == choice_.name;
}

bool CsvSheetListener::OnSheetStart(const SheetSummary& summary) {
    names_.push_back(summary.name);
    if (written_) return false;
    // Under a numeric choice a name match is still accepted, until one such sheet is held back.
    return ByPosition(summary) || (ByName(summary) && !fallback_);
}

void CsvSheetListener::OnSheet(Sheet& sheet) {
    if (written_) return;
    if (ByPosition(sheet.summary) || (!choice_.position && ByName(sheet.summary))) {
        WriteCsvSheet(out_, sheet, style_);
        written_ = true;
        fallback_.reset();
    } else if (ByName(sheet.summary) && !fallback_) {
        fallback_ = std::move(sheet);  // a number, but the name of a sheet: taken if there are fewer sheets
    }
}

bool CsvSheetListener::Finish() {
    if (!written_ && fallback_) {
        WriteCsvSheet(out_, *fallback_, style_);
        written_ = true;
        fallback_.reset();
    }
    return written_;
}

}  // namespace sdchost
