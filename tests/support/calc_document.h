#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "byte_writer.h"
#include "item_pool.h"
#include "pieces.h"
#include "record_ids.h"

namespace sdctest {

// The payload of a formula cell (kind 3) after its unused byte: flags, u16 result format, the
// 8-byte number when the number flag is set, the counted text when only the text flag is set, then
// any further bytes. Its FormulaSizeRecord entry F counts from the unused byte to the cell's end.
struct FormulaCell {
    uint8_t flags = 0;
    uint16_t resultFormat = 0;
    std::array<uint8_t, 8> number{};
    TextField text;
    Bytes trailing;
    std::optional<uint32_t> size;  // F as stored
};

[[nodiscard]] FormulaCell NumberFormula(double value, uint16_t resultFormat = 0);
[[nodiscard]] FormulaCell TextFormula(TextField text);

// One paragraph of an edit cell: its text, u16 a and a + 6 bytes, the item identifier, 6 bytes.
struct Paragraph {
    TextField text;
    CountedRun a;
    uint16_t itemId = 0;
    std::array<uint8_t, 6> tail{};
};

// The nested record of an edit cell (kind 5). Its body: 2 bytes and the pool flag; with flag 0 two
// bytes, the paragraph count and the paragraphs; with any other flag the cell's own item pool, whose
// arrays follow its header inside the body.
struct EditCell {
    uint16_t id = DefaultEditRecordId;
    std::optional<uint32_t> length;
    std::array<uint8_t, 2> lead{};
    uint8_t poolFlag = 0;
    std::array<uint8_t, 2> paragraphLead{};
    std::optional<uint16_t> paragraphCount;
    std::vector<Paragraph> paragraphs;
    ItemPool pool;
    Bytes trailing;  // the end of the body
};

// An edit cell of paragraphs; the last paragraph names the item identifier.
[[nodiscard]] EditCell ParagraphEdit(std::vector<TextField> texts, uint16_t lastItemId = 0);
// An edit cell with its own pool holding arrays of these identifiers, in this order.
[[nodiscard]] EditCell OwnPoolEdit(std::vector<uint16_t> arrayIds);

struct NumberPayload {
    std::array<uint8_t, 8> stored{};
};
struct RawPayload {
    Bytes bytes;
};
// What follows a cell's unused byte. The kind byte is stored separately, so any payload can go with
// any kind. The heavy payloads are shared so that a million plain cells stay small.
using CellPayload = std::variant<std::monostate, NumberPayload, TextField, std::shared_ptr<const FormulaCell>,
                                 std::shared_ptr<const EditCell>, RawPayload>;

// A CellEntry: u16 row, u8 kind, the unused byte, the payload.
struct Cell {
    uint16_t row = 0;
    uint8_t kind = EmptyCellKind;
    uint8_t unused = 0;
    CellPayload payload;
};

[[nodiscard]] std::array<uint8_t, 8> StoredDouble(double value);

// A ColumnEntry: the u8 column index, then its ColumnBlock: the CellListRecord (u16 cell count and
// the cells), its FormulaSizeRecord (u32 F per kind-3 cell), and further records. The entry's size
// in the ColumnSizeRecord counts from the CellListRecord's header to the entry's end.
struct ColumnEntry {
    uint8_t index = 0;
    std::vector<Piece> before;  // in front of the CellListRecord, where a reader expects it
    bool cellList = true;       // false: no CellListRecord and no FormulaSizeRecord
    uint16_t cellListId = CellListRecordId;
    std::optional<uint32_t> cellListLength;
    std::optional<uint16_t> cellCount;
    std::vector<Cell> cells;
    Bytes cellListTrailing;  // the end of the CellListRecord's body
    uint16_t formulaSizeId = DefaultFormulaSizeRecordId;
    std::optional<uint32_t> formulaSizeLength;
    std::optional<std::vector<uint32_t>> formulaSizes;  // the whole body of u32s, instead of the computed one
    std::vector<Piece> extra;
    std::optional<uint32_t> size;  // this entry's ColumnSizeRecord value

    ColumnEntry& cell(Cell cell);
    ColumnEntry& number(uint16_t row, double value);
    ColumnEntry& numberBytes(uint16_t row, std::array<uint8_t, 8> stored);
    ColumnEntry& text(uint16_t row, TextField text, uint8_t kind = TextCellKind);
    ColumnEntry& formula(uint16_t row, FormulaCell formula);
    ColumnEntry& empty(uint16_t row);
    ColumnEntry& otherKind(uint16_t row, uint8_t kind, Bytes payload = {});
    ColumnEntry& edit(uint16_t row, EditCell edit);
};

// A ColumnDataRecord and the ColumnSizeRecord that follows it.
struct ColumnData {
    uint16_t id = ColumnDataRecordId;
    std::optional<uint32_t> length;
    std::deque<ColumnEntry> columns;  // a deque, so references to entries survive later additions
    Bytes trailing;                   // the end of the body
    bool sizeRecord = true;
    uint16_t sizeRecordId = DefaultColumnSizeRecordId;
    std::optional<uint32_t> sizeRecordLength;
    std::optional<std::vector<uint32_t>> sizes;  // the whole body of u32s, instead of the computed one
};

// The SheetSettingsRecord: the counted name, 7 bytes, u16 m and m bytes, 3 bytes, the flag byte,
// then any further bytes.
struct SheetSettings {
    uint16_t id = SheetSettingsRecordId;
    std::optional<uint32_t> length;
    TextField name;
    std::array<uint8_t, 7> reserved{};
    TextField settings;  // the m bytes
    std::array<uint8_t, 3> reservedAfter{};
    uint8_t flag = 1;  // 0 makes the reader report the sheet attribute (1, 1, 0)
    Bytes trailing;
};

// A sheet: its SheetRecord container holding its records, its column data and ending with its
// settings; pieces placed after the container stand between it and the next sheet.
struct Sheet {
    bool sheetRecord = true;  // false: the records are written without the container
    uint16_t id = SheetRecordId;
    std::optional<uint32_t> length;
    std::vector<Piece> leading;
    std::optional<ColumnData> columnData = ColumnData{};  // without columns: a ColumnDataRecord of length 0
    std::vector<Piece> middle;                            // between the ColumnSizeRecord and the settings
    std::optional<SheetSettings> settings = SheetSettings{};
    std::vector<Piece> trailing;  // inside the container, after the settings
    std::vector<Piece> after;     // after the container

    // The entry for this column, appended when the sheet has none yet.
    ColumnEntry& column(uint8_t index);
};

// The "StarCalcDocument" stream: the DocumentRecord whose body holds the records before the first
// sheet, the sheets and the records after them.
struct CalcDocument {
    std::vector<Piece> before;  // ahead of the DocumentRecord
    bool documentRecord = true;
    uint16_t id = DocumentRecordId;
    std::optional<uint32_t> length;
    std::vector<Piece> leading;
    std::deque<Sheet> sheets;  // a deque, so references to sheets survive later additions
    std::vector<Piece> trailing;
    std::vector<Piece> after;  // beyond the DocumentRecord's end
    Damage damage;

    // A new sheet of this name at the end.
    Sheet& sheet(TextField name);
};

// Where things landed, as stream offsets of record headers unless said otherwise.
struct EditCellLayout {
    size_t cell = 0;  // index in the column's cells
    uint32_t record = 0;
    uint32_t end = 0;
    ItemPoolLayout pool;  // only for a cell with its own pool
};
struct ColumnEntryLayout {
    uint32_t entry = 0;  // the column index byte
    uint32_t cellListRecord = 0;
    uint32_t formulaSizeRecord = 0;
    uint32_t end = 0;
    uint32_t size = 0;            // as stored in the ColumnSizeRecord
    std::vector<uint32_t> cells;  // each cell's row field
    std::vector<uint32_t> formulaSizes;
    std::vector<EditCellLayout> editCells;
};
struct ColumnDataLayout {
    uint32_t record = 0;
    uint32_t bodyEnd = 0;
    uint32_t sizeRecord = 0;
    uint32_t end = 0;
    std::vector<ColumnEntryLayout> columns;
};
struct SheetLayout {
    uint32_t sheetRecord = 0;  // where the sheet's first byte stands (its header, when it has one)
    uint32_t bodyEnd = 0;
    std::optional<ColumnDataLayout> columnData;
    std::optional<uint32_t> settingsRecord;
    uint32_t end = 0;  // after the pieces that follow the container
    std::vector<uint32_t> leading, middle, trailing, after;
};
struct CalcLayout {
    uint32_t documentRecord = 0;
    uint32_t regionEnd = 0;  // 6 + the stored length of the DocumentRecord, past its header's position
    uint32_t bodyEnd = 0;    // where its body really ends
    uint32_t end = 0;        // the stream's length before damage
    std::vector<uint32_t> before, leading, trailing, after;
    std::vector<SheetLayout> sheets;
};

[[nodiscard]] Bytes BuildCalcDocument(const CalcDocument& document, CalcLayout* layout = nullptr);

// The column data alone at the writer's position, for streams that a test puts together itself.
void WriteColumnData(ByteWriter& out, const ColumnData& data, ColumnDataLayout& layout);

}  // namespace sdctest
