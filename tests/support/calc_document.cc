// The description helpers of the "StarCalcDocument" stream and the writing of its sheets.
#include "calc_document.h"

#include <bit>
#include <cstring>

namespace sdctest {
namespace {

// Layout offsets are 32-bit, so a position of 4 GiB or more would wrap modulo 2^32 here.
uint32_t at32(size_t position) { return static_cast<uint32_t>(position); }

// A set settings.length replaces the computed record length alone; the body is still written in
// full.
void writeSettings(ByteWriter& out, const SheetSettings& settings) {
    const size_t header = out.beginRecord(settings.id);
    WriteCountedText(out, settings.name);
    out.bytes(settings.reserved);
    WriteCountedText(out, settings.settings);
    out.bytes(settings.reservedAfter);
    out.u8(settings.flag);
    out.bytes(settings.trailing);
    out.endRecord(header, settings.length);
}

void writeSheet(ByteWriter& out, const Sheet& sheet, SheetLayout& layout) {
    layout.sheetRecord = at32(out.position());
    // Remembers whether the container was opened, so that endRecord runs only for a header that
    // beginRecord wrote. Without the container the pieces follow one another directly.
    std::optional<size_t> header;
    if (sheet.sheetRecord) header = out.beginRecord(sheet.id);
    layout.leading = WritePieces(out, sheet.leading);
    // The column layout is created only along with the data, so an empty optional in the layout
    // means that the sheet has no ColumnDataRecord.
    if (sheet.columnData) WriteColumnData(out, *sheet.columnData, layout.columnData.emplace());
    layout.middle = WritePieces(out, sheet.middle);
    if (sheet.settings) {
        layout.settingsRecord = at32(out.position());
        writeSettings(out, *sheet.settings);
    }
    layout.trailing = WritePieces(out, sheet.trailing);
    // Closing has to come before sheet.after is written, or those pieces would be counted into the
    // container's computed length.
    if (header) out.endRecord(*header, sheet.length);
    layout.bodyEnd = at32(out.position());
    layout.after = WritePieces(out, sheet.after);
    layout.end = at32(out.position());
}

}  // namespace

// Copies the object representation unchanged, so NaN payloads and negative zero survive. With IEEE
// 754 doubles, 1.5 becomes 00 00 00 00 00 00 F8 3F.
std::array<uint8_t, 8> StoredDouble(double value) {
    static_assert(std::endian::native == std::endian::little, "numbers are stored in the host's byte order");
    std::array<uint8_t, 8> stored{};
    std::memcpy(stored.data(), &value, stored.size());
    return stored;
}

FormulaCell NumberFormula(double value, uint16_t resultFormat) {
    return FormulaCell{.flags = FormulaNumberResult, .resultFormat = resultFormat, .number = StoredDouble(value)};
}

// Sets the text flag alone. If the number flag were set too, writePayload would write the number
// and leave the text out.
FormulaCell TextFormula(TextField text) { return FormulaCell{.flags = FormulaTextResult, .text = std::move(text)}; }

EditCell ParagraphEdit(std::vector<TextField> texts, uint16_t lastItemId) {
    EditCell edit;
    for (TextField& text : texts) edit.paragraphs.push_back(Paragraph{.text = std::move(text)});
    // Calling back() on an empty vector is undefined, so an edit without texts drops lastItemId.
    // The earlier paragraphs keep identifier 0.
    if (!edit.paragraphs.empty()) edit.paragraphs.back().itemId = lastItemId;
    return edit;
}

// A nonzero poolFlag makes writeEditCell write the pool instead of the paragraphs, so paragraphs
// added to this cell later would not reach the stream.
EditCell OwnPoolEdit(std::vector<uint16_t> arrayIds) {
    EditCell edit{.poolFlag = 1};
    for (uint16_t id : arrayIds) edit.pool.arrays.push_back(ItemArray{.id = id});
    return edit;
}

// The other adders all end here. Cells stay in call order, with no sorting by row and no check for
// duplicate rows, so a test can describe unordered columns.
ColumnEntry& ColumnEntry::cell(Cell cell) {
    cells.push_back(std::move(cell));
    return *this;
}

ColumnEntry& ColumnEntry::number(uint16_t row, double value) { return numberBytes(row, StoredDouble(value)); }

ColumnEntry& ColumnEntry::numberBytes(uint16_t row, std::array<uint8_t, 8> stored) {
    return cell(Cell{.row = row, .kind = NumberCellKind, .payload = NumberPayload{stored}});
}

ColumnEntry& ColumnEntry::text(uint16_t row, TextField text, uint8_t kind) {
    return cell(Cell{.row = row, .kind = kind, .payload = std::move(text)});
}

ColumnEntry& ColumnEntry::formula(uint16_t row, FormulaCell formula) {
    return cell(
        Cell{.row = row, .kind = FormulaCellKind, .payload = std::make_shared<const FormulaCell>(std::move(formula))});
}

// The payload stays std::monostate, for which writePayload writes nothing: the cell is 4 bytes,
// namely row, kind and unused byte.
ColumnEntry& ColumnEntry::empty(uint16_t row) { return cell(Cell{.row = row, .kind = EmptyCellKind}); }

// The payload bytes go out as given. With kind 3 the cell still gets a size entry: 4 payload bytes
// plus the unused byte make F = 5.
ColumnEntry& ColumnEntry::otherKind(uint16_t row, uint8_t kind, Bytes payload) {
    return cell(Cell{.row = row, .kind = kind, .payload = RawPayload{std::move(payload)}});
}

ColumnEntry& ColumnEntry::edit(uint16_t row, EditCell edit) {
    return cell(Cell{.row = row, .kind = EditCellKind, .payload = std::make_shared<const EditCell>(std::move(edit))});
}

ColumnEntry& Sheet::column(uint8_t index) {
    // A test may have reset columnData to leave the record out; asking for a column brings it back
    // with default values.
    if (!columnData) columnData.emplace();
    std::deque<ColumnEntry>& columns = columnData->columns;
    // Cells are mostly added column after column, so the last entry is the one asked for.
    if (!columns.empty() && columns.back().index == index) return columns.back();
    for (ColumnEntry& entry : columns) {
        if (entry.index == index) return entry;
    }
    // New entries go to the end, not into index order: column(2) followed by column(0) writes the
    // entry for 2 first.
    return columns.emplace_back(ColumnEntry{.index = index});
}

Sheet& CalcDocument::sheet(TextField name) {
    Sheet& added = sheets.emplace_back();
    // Dereferencing settings relies on a new Sheet starting out with a SheetSettings.
    added.settings->name = std::move(name);
    return added;
}

Bytes BuildCalcDocument(const CalcDocument& document, CalcLayout* layout) {
    ByteWriter out;
    CalcLayout placed;
    placed.before = WritePieces(out, document.before);
    placed.documentRecord = at32(out.position());
    std::optional<size_t> header;
    if (document.documentRecord) header = out.beginRecord(document.id);
    placed.leading = WritePieces(out, document.leading);
    placed.sheets.reserve(document.sheets.size());
    for (const Sheet& sheet : document.sheets) writeSheet(out, sheet, placed.sheets.emplace_back());
    placed.trailing = WritePieces(out, document.trailing);
    if (header) {
        // endRecord returns the stored length, which an override can make differ from the real
        // one. With the record at 0 and a real body of 100 bytes, bodyEnd is 106, but a stored
        // length of 40 gives regionEnd 46. Without the record regionEnd stays 0.
        const uint32_t stored = out.endRecord(*header, document.length);
        constexpr uint32_t RecordHeaderSize = 6;
        placed.regionEnd = placed.documentRecord + RecordHeaderSize + stored;
    }
    placed.bodyEnd = at32(out.position());
    placed.after = WritePieces(out, document.after);
    placed.end = at32(out.position());

    Bytes stream = out.take();
    // Damage comes last, on the finished bytes, so the offsets in placed describe the stream
    // before it.
    ApplyDamage(stream, document.damage);
    // Handed over only at the end, so an exception while writing leaves the caller's layout as it
    // was.
    if (layout) *layout = std::move(placed);
    return stream;
}

}  // namespace sdctest
