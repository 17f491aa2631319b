#include "render/csv_renderer.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace sdchost {
namespace {

constexpr std::string_view kRecordEnd = "\r\n";
constexpr std::string_view kLineFeed = "\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Characters a number or date text may hold, never a delimiter.
constexpr std::string_view kNumberCharacters = "0123456789.+-: ";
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

// Numbers, dates and times never need quotes; with `quoted` they get them all the same.
template <bool quoted>
void AppendNumberField(CsvOutput& out, const CellView& cell, const ValueStyle& style) {
    if constexpr (quoted) out.Repeat('"', 1);
    if (style.dates == DateStyle::iso && cell.format != DisplayFormat::plain) {
        if (const auto text = DayNumberText(cell.number, cell.format, style.dateBase)) {
            out.Append(*text);
            if constexpr (quoted) out.Repeat('"', 1);
            return;
        }
    }
    char* at = out.Room(kNumberTextCapacity);
    out.Took(WriteNumberText(cell.number, at));
    if constexpr (quoted) out.Repeat('"', 1);
}

void AppendQuoted(std::string& out, std::string_view field) {
    out.push_back('"');
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// The rows of the sheet's used extent; `quoteAll` decided once per sheet, so
// that the usual dialect's loop is the one it always was.
template <bool quoteAll>
void WriteRows(CsvOutput& output, const Sheet& sheet, const ValueStyle& style, const CsvDialect& dialect) {
    std::string quoted;  // a text field as written
    const std::string_view recordEnd = dialect.lineFeedOnly ? kLineFeed : kRecordEnd;
    const char delimiter = dialect.delimiter;
    const UsedExtent used = sheet.usedExtent();
    const uint32_t width = used.columns;
    for (uint32_t row = 0; row < used.rows; ++row) {
        // Column c's field follows the record's c-th delimiter.
        uint32_t delimiters = 0;
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column >= width) break;  // columns ascend within a row
            output.Repeat(delimiter, placed.column - delimiters);
            delimiters = placed.column;
            if (placed.cell.kind == CellKind::number) {
                AppendNumberField<quoteAll>(output, placed.cell, style);
            } else if (placed.cell.kind == CellKind::text) {
                quoted.clear();
                if constexpr (quoteAll) {
                    AppendQuoted(quoted, placed.cell.text);
                } else {
                    WriteCsvField(quoted, placed.cell.text, dialect);
                }
                output.Append(quoted);
            }
        }
        output.Repeat(delimiter, width - 1 - delimiters);
        output.Append(recordEnd);
    }
}

}  // namespace

bool CsvDialect::AllowedDelimiter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') return true;
    if (byte <= 0x20 || byte >= 0x7F || c == '"') return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
    return kNumberCharacters.find(c) == std::string_view::npos;
}

void WriteCsvField(std::string& out, std::string_view field, const CsvDialect& dialect) {
    const char specials[] = {dialect.delimiter, '"', '\r', '\n'};
    if (field.find_first_of(std::string_view(specials, sizeof specials)) == std::string_view::npos) {
        out.append(field);
        return;
    }
    AppendQuoted(out, field);
}

void WriteCsvSheet(std::ostream& out, const Sheet& sheet, const ValueStyle& style, const CsvDialect& dialect) {
    CsvOutput output(out);
    if (dialect.byteOrderMark) output.Append(kByteOrderMark);
    if (dialect.quoteAll) {
        WriteRows<true>(output, sheet, style, dialect);
    } else {
        WriteRows<false>(output, sheet, style, dialect);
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

CsvSheetListener::CsvSheetListener(std::ostream& out, SheetChoice choice, DateStyle dates, CsvDialect dialect)
    : out_(out), choice_(std::move(choice)), dialect_(dialect) {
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
        WriteCsvSheet(out_, sheet, style_, dialect_);
        written_ = true;
        fallback_.reset();
    } else if (ByName(sheet.summary) && !fallback_) {
        fallback_ = std::move(sheet);  // a number, but the name of a sheet: taken if there are fewer sheets
    }
}

bool CsvSheetListener::Finish() {
    if (!written_ && fallback_) {
        WriteCsvSheet(out_, *fallback_, style_, dialect_);
        written_ = true;
        fallback_.reset();
    }
    return written_;
}

}  // namespace sdchost
