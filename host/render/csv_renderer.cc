#include "render/csv_renderer.h"

#include "render/ordered_blocks.h"

#include <algorithm>
#include <cstring>

namespace sdchost {
namespace {

constexpr std::string_view kRecordEnd = "\r\n";
constexpr std::string_view kLineFeed = "\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Characters a number or date text may hold, never a delimiter.
constexpr std::string_view kNumberCharacters = "0123456789.+-: ";
// A block's text starts with room for this much and doubles as it needs.
constexpr size_t kFirstBlockBytes = size_t{1} << 14;

// The records of a block of rows, written straight into its text: room is
// made ahead of each field and what the field took is kept.
class CsvOutput {
public:
    explicit CsvOutput(std::string& text) : text_(text) {}
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;
    ~CsvOutput() { text_.resize(used_); }

    // Room for `bytes` at the end.
    char* Room(size_t bytes) {
        if (text_.size() - used_ < bytes) text_.resize(std::max({kFirstBlockBytes, 2 * text_.size(), used_ + bytes}));
        return text_.data() + used_;
    }
    void Took(const char* end) { used_ = static_cast<size_t>(end - text_.data()); }

    void Append(std::string_view text) {
        char* at = Room(text.size());
        std::memcpy(at, text.data(), text.size());
        Took(at + text.size());
    }
    void Repeat(char c, size_t count) {
        char* at = Room(count);
        if (count == 1) {  // the usual case: the comma before a cell
            *at = c;
        } else {
            std::memset(at, c, count);
        }
        Took(at + count);
    }

private:
    std::string& text_;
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

// What a program reading CSV takes for "the rest is text", never for a formula.
constexpr char kTextMark = '\'';
// The first characters that start a formula (or, tab and CR, hide one after
// them) in the programs that open CSV.
constexpr std::string_view kFormulaStarts = "=+-@\t\r";

void AppendQuoted(std::string& out, std::string_view field, bool textMark = false) {
    out.push_back('"');
    if (textMark) out.push_back(kTextMark);
    for (char c : field) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// Rows [first, end) of the sheet's used extent; `quoteAll` decided once per
// sheet, so that the usual dialect's loop is the one it always was.
template <bool quoteAll>
void WriteRows(CsvOutput& output, const Sheet& sheet, const ValueStyle& style, const CsvDialect& dialect,
               uint32_t width, uint32_t first, uint32_t end) {
    std::string quoted;  // a text field as written
    const std::string_view recordEnd = dialect.lineFeedOnly ? kLineFeed : kRecordEnd;
    const char delimiter = dialect.delimiter;
    for (uint32_t row = first; row < end; ++row) {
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
                    AppendQuoted(quoted, placed.cell.text, dialect.escapeFormulas && LooksLikeFormula(placed.cell.text));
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

bool LooksLikeFormula(std::string_view text) {
    return !text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos;
}

void WriteCsvField(std::string& out, std::string_view field, const CsvDialect& dialect) {
    // One pass of compares: find_first_of searches the four characters for
    // every byte of the field.
    const char delimiter = dialect.delimiter;
    const auto special = [delimiter](char c) { return c == delimiter || c == '"' || c == '\r' || c == '\n'; };
    const bool textMark = dialect.escapeFormulas && LooksLikeFormula(field);
    if (std::none_of(field.begin(), field.end(), special)) {
        if (textMark) out.push_back(kTextMark);
        out.append(field);
        return;
    }
    AppendQuoted(out, field, textMark);
}

void WriteCsvSheet(std::ostream& out, const Sheet& sheet, const ValueStyle& style, const CsvDialect& dialect) {
    if (dialect.byteOrderMark) out.write(kByteOrderMark.data(), static_cast<std::streamsize>(kByteOrderMark.size()));
    // Records are independent of one another: blocks of them are made on
    // several threads and written in order.
    const UsedExtent used = sheet.usedExtent();
    const RowBlocks split = SplitRows(sheet);
    BlockWork work;
    work.blocks = split.blocks;
    work.make = [&](uint64_t block, std::string& text) {
        CsvOutput output(text);
        if (dialect.quoteAll) {
            WriteRows<true>(output, sheet, style, dialect, used.columns, split.First(block), split.End(block));
        } else {
            WriteRows<false>(output, sheet, style, dialect, used.columns, split.First(block), split.End(block));
        }
    };
    work.write = [&](const std::string& text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); };
    MakeInOrder(work);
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
