#include "csv_renderer.h"

#include <algorithm>

namespace sdchost {
namespace {

constexpr std::string_view kRecordEnd = "\r\n";

}  // namespace

void WriteCsvField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void WriteCsvSheet(std::ostream& out, const Sheet& sheet, const ValueStyle& style) {
    std::string record;
    for (const Row& row : sheet.rows) {
        record.clear();
        auto cell = row.begin();
        for (uint32_t column = 0; column < sheet.width; ++column) {
            if (column > 0) record.push_back(',');
            if (cell != row.end() && cell->column == column) {
                const Cell& value = cell->cell;
                // Numbers, dates and times never need quotes; texts are
                // written from the cell without a copy.
                if (value.kind == CellKind::number) record.append(CellText(value, style));
                else if (value.kind == CellKind::text) WriteCsvField(record, value.text);
                ++cell;
            }
        }
        record.append(kRecordEnd);
        out.write(record.data(), static_cast<std::streamsize>(record.size()));
    }
}

SheetChoice SheetChoice::Parse(std::string_view text) {
    SheetChoice choice;
    choice.name = std::string(text);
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
