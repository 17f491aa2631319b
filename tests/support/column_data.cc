// Writes a ColumnDataRecord: its column entries with their cells, and the size records whose
// values are only known once the sized parts have been written.
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "calc_document.h"

namespace sdctest {
namespace {

// Bytes that follow a paragraph's run beyond its stored count: a = 4 is followed by 10 bytes.
constexpr uint32_t ParagraphRunExtra = 6;

uint32_t at32(size_t position) { return static_cast<uint32_t>(position); }

void writeParagraph(ByteWriter& out, const Paragraph& paragraph) {
    WriteCountedText(out, paragraph.text);
    WriteCountedRun(out, paragraph.a, ParagraphRunExtra);
    out.u16(paragraph.itemId);
    out.bytes(paragraph.tail);
}

void writeEditCell(ByteWriter& out, const EditCell& edit, EditCellLayout& layout) {
    layout.record = at32(out.position());
    const size_t header = out.beginRecord(edit.id);
    out.bytes(edit.lead);
    out.u8(edit.poolFlag);
    // Any value but 0 selects the pool. The branch not taken is ignored, even if the description
    // filled it.
    if (edit.poolFlag == 0) {
        out.bytes(edit.paragraphLead);
        // Checked before the narrowing below, which would turn 65536 paragraphs into a count of 0.
        // An explicit paragraphCount skips the check, so a test can store a count that disagrees
        // with the paragraphs.
        if (!edit.paragraphCount && edit.paragraphs.size() > std::numeric_limits<uint16_t>::max()) {
            throw std::length_error("more paragraphs than a u16 count holds");
        }
        out.u16(edit.paragraphCount.value_or(static_cast<uint16_t>(edit.paragraphs.size())));
        for (const Paragraph& paragraph : edit.paragraphs) writeParagraph(out, paragraph);
    } else {
        // The pool header's m depends on where the arrays land, so the header leaves room for it
        // and WriteItemArrays fills it in through mField.
        const size_t mField = WriteItemPoolHeader(out, edit.pool, layout.pool);
        WriteItemArrays(out, edit.pool, mField, layout.pool);
    }
    out.bytes(edit.trailing);
    // Ends the record after the trailing bytes, so the computed length covers them as well as the
    // pool or paragraphs.
    out.endRecord(header, edit.length);
    layout.end = at32(out.position());
}

// Writes the payload after the unused byte; returns a formula cell's stored F when it has one.
std::optional<uint32_t> writePayload(ByteWriter& out, const CellPayload& payload, size_t cellIndex,
                                     ColumnEntryLayout& layout) {
    // Stays empty for every payload but a formula with an explicit size; writeCell then measures
    // the cell itself.
    std::optional<uint32_t> storedSize;
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The branches are chosen at compile time because the payload types have different
            // members. std::monostate matches none of them and writes nothing.
            if constexpr (std::is_same_v<T, NumberPayload>) {
                out.bytes(value.stored);
            } else if constexpr (std::is_same_v<T, TextField>) {
                WriteCountedText(out, value);
            } else if constexpr (std::is_same_v<T, std::shared_ptr<const FormulaCell>>) {
                const FormulaCell& formula = *value;
                out.u8(formula.flags);
                out.u16(formula.resultFormat);
                // The number takes precedence when both flags are set. With neither flag, just the
                // flags, the format and the trailing bytes are written.
                if (formula.flags & FormulaNumberResult) {
                    out.bytes(formula.number);
                } else if (formula.flags & FormulaTextResult) {
                    WriteCountedText(out, formula.text);
                }
                out.bytes(formula.trailing);
                storedSize = formula.size;
            } else if constexpr (std::is_same_v<T, std::shared_ptr<const EditCell>>) {
                EditCellLayout& edit = layout.editCells.emplace_back();
                // editCells has entries for edit cells alone, so the index ties each back to its
                // cell: edits at cells 2 and 5 become editCells[0] and editCells[1].
                edit.cell = cellIndex;
                writeEditCell(out, *value, edit);
            } else if constexpr (std::is_same_v<T, RawPayload>) {
                out.bytes(value.bytes);
            }
        },
        payload);
    return storedSize;
}

void writeCell(ByteWriter& out, const Cell& cell, size_t cellIndex, ColumnEntryLayout& layout) {
    layout.cells.push_back(at32(out.position()));
    out.u16(cell.row);
    out.u8(cell.kind);
    // Taken before the unused byte is written because F includes that byte.
    const size_t unusedByte = out.position();
    out.u8(cell.unused);
    const std::optional<uint32_t> storedSize = writePayload(out, cell.payload, cellIndex, layout);
    // The reader takes one size per cell of kind 3, whatever its payload holds.
    if (cell.kind == FormulaCellKind) {
        // For a number formula without trailing bytes F is 1 + 1 + 2 + 8 = 12: unused byte, flags,
        // format, number. A kind-3 cell with no payload gets F = 1.
        layout.formulaSizes.push_back(storedSize.value_or(at32(out.position() - unusedByte)));
    }
}

void writeColumnEntry(ByteWriter& out, const ColumnEntry& entry, ColumnEntryLayout& layout) {
    layout.entry = at32(out.position());
    out.u8(entry.index);
    WritePieces(out, entry.before);
    // The entry's size counts from here, so neither the index byte nor the pieces in front of the
    // CellListRecord are part of it.
    const size_t blockStart = out.position();
    if (entry.cellList) {
        layout.cellListRecord = at32(out.position());
        const size_t header = out.beginRecord(entry.cellListId);
        // 65536 cells would otherwise be stored as a count of 0. An explicit cellCount is written
        // unchecked.
        if (!entry.cellCount && entry.cells.size() > std::numeric_limits<uint16_t>::max()) {
            throw std::length_error("more cells than a CellListRecord's u16 count holds");
        }
        out.u16(entry.cellCount.value_or(static_cast<uint16_t>(entry.cells.size())));
        layout.cells.reserve(entry.cells.size());
        for (size_t i = 0; i < entry.cells.size(); ++i) writeCell(out, entry.cells[i], i, layout);
        out.bytes(entry.cellListTrailing);
        out.endRecord(header, entry.cellListLength);

        layout.formulaSizeRecord = at32(out.position());
        // The cells have filled the list by now; an override replaces it whole, so the layout
        // reports the values that are stored. It may hold more or fewer values than there are
        // kind-3 cells.
        if (entry.formulaSizes) layout.formulaSizes = *entry.formulaSizes;
        const size_t sizeHeader = out.beginRecord(entry.formulaSizeId);
        // Without kind-3 cells or an override the loop writes nothing, and the record is still
        // there with an empty body.
        for (uint32_t size : layout.formulaSizes) out.u32(size);
        out.endRecord(sizeHeader, entry.formulaSizeLength);
    }
    WritePieces(out, entry.extra);
    layout.end = at32(out.position());
    // Measured after the extra pieces, so they count. With the index byte at 100, nothing in front
    // of the CellListRecord and the end at 151, the size is 151 - 101 = 50.
    layout.size = entry.size.value_or(at32(out.position() - blockStart));
}

}  // namespace

void WriteColumnData(ByteWriter& out, const ColumnData& data, ColumnDataLayout& layout) {
    layout.record = at32(out.position());
    const size_t header = out.beginRecord(data.id);
    // A caller may pass a layout it has used before; old entries left in it would be written into
    // the size record below.
    layout.columns.clear();
    layout.columns.reserve(data.columns.size());
    for (const ColumnEntry& entry : data.columns) writeColumnEntry(out, entry, layout.columns.emplace_back());
    out.bytes(data.trailing);
    // The column data is closed first, so the ColumnSizeRecord follows it as a record of its own.
    out.endRecord(header, data.length);
    layout.bodyEnd = at32(out.position());

    // Without a size record this offset equals both bodyEnd and end.
    layout.sizeRecord = at32(out.position());
    if (data.sizeRecord) {
        const size_t sizeHeader = out.beginRecord(data.sizeRecordId);
        if (data.sizes) {
            for (uint32_t size : *data.sizes) out.u32(size);
        } else {
            // The sizes come from the layouts filled above, in entry order, which is why this
            // record can be written only after the columns.
            for (const ColumnEntryLayout& entry : layout.columns) out.u32(entry.size);
        }
        out.endRecord(sizeHeader, data.sizeRecordLength);
    }
    layout.end = at32(out.position());
}

}  // namespace sdctest
