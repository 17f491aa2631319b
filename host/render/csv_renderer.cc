#include "render/csv_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sdchost {
namespace {

constexpr std::string_view kRecordEnd = "\r\n";
// The records are handed to the stream in pieces of this size.
constexpr size_t kWriteBytes = size_t{1} << 18;

// The text of a sheet on its way to the stream, collected in one buffer.
class CsvOutput {
public:
    explicit CsvOutput(std::ostream& out) : out_(out), data_(new char[kWriteBytes]) {}
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Room for `bytes` at the end; `bytes` at most kWriteBytes.
    char* Room(size_t bytes) {
        if (kWriteBytes - used_ < bytes) Flush();
        return data_.get() + used_;
    }
    void Took(const char* end) { used_ = static_cast<size_t>(end - data_.get()); }

    void Append(std::string_view text) {
        if (text.size() > kWriteBytes) {
            Flush();
            out_.write(text.data(), static_cast<std::streamsize>(text.size()));
            return;
        }
        char* at = Room(text.size());
        std::memcpy(at, text.data(), text.size());
        Took(at + text.size());
    }
    void Repeat(char c, size_t count) {
        if (count == 1) {  // the usual case: the comma before a cell
            char* at = Room(1);
            *at = c;
            Took(at + 1);
            return;
        }
        while (count > 0) {
            const size_t now = std::min(count, kWriteBytes);
            char* at = Room(now);
            std::memset(at, c, now);
            Took(at + now);
            count -= now;
        }
    }
    void Flush() {
        out_.write(data_.get(), static_cast<std::streamsize>(used_));
        used_ = 0;
    }

private:
    std::ostream& out_;
    std::unique_ptr<char[]> data_;
    size_t used_ = 0;
};

// Numbers, dates and times never need quotes.
void AppendNumberField(CsvOutput& out, const CellView& cell, const ValueStyle& style) {
    if (style.dates == DateStyle::iso && cell.format != DisplayFormat::plain) {
        if (const auto text = DayNumberText(cell.number, cell.format, style.dateBase)) {
            out.Append(*text);
            return;
        }
    }
    char* at = out.Room(kNumberTextCapacity);
    out.Took(WriteNumberText(cell.number, at));
}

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
    CsvOutput output(out);
    std::string quoted;  // a text field as written
    const UsedExtent used = sheet.usedExtent();
    const uint32_t width = used.columns;
    for (uint32_t row = 0; row < used.rows; ++row) {
        // Column c's field follows the record's c-th comma.
        uint32_t commas = 0;
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column >= width) break;  // columns ascend within a row
            output.Repeat(',', placed.column - commas);
            commas = placed.column;
            if (placed.cell.kind == CellKind::number) {
                AppendNumberField(output, placed.cell, style);
            } else if (placed.cell.kind == CellKind::text) {
                quoted.clear();
                WriteCsvField(quoted, placed.cell.text);
                output.Append(quoted);
            }
        }
        output.Repeat(',', width - 1 - commas);
        output.Append(kRecordEnd);
    }
    output.Flush();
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
