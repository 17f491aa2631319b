// Edit cells: the texts of their paragraphs, and the text of the next item
// of the document's item pool that the cell's own pool points to.
#include "cells/cell_output.h"
#include "cells/cells.h"
#include "cells/loop_guard.h"
#include "structure/item_pool.h"
#include "structure/records.h"

namespace sdc {
namespace {

// The item whose items carry a text, and the identifiers of a cell's own
// pool that its walk steps over while looking for it.
constexpr uint16_t kTextItem = 4022;
constexpr uint16_t kFirstSteppedItem = 3994;
// The lookup key when the cell names no item.
constexpr uint16_t kNoItem = 0;

// Fields of the edit cell's nested record, passed over.
constexpr uint32_t kBeforePoolFlag = 2;
constexpr uint32_t kBeforeParagraphCount = 2;
constexpr uint32_t kParagraphFixedTail = 6;
constexpr uint32_t kAfterItemIdentifier = 6;
constexpr uint8_t kParagraphsFollow = 0;

// Within an item array, from after its identifier to its chain fields and to
// its first item.
constexpr uint32_t kIdentifierToChain = kArrayChainOffset - kArrayIdentifierEnd;
constexpr uint32_t kIdentifierToItems = kArrayItemsOffset - kArrayIdentifierEnd;

// An item: 13 bytes, a and a bytes, the text (or b and b bytes), 4 bytes,
// k and k + 6 bytes.
constexpr uint32_t kItemLead = 13;
constexpr uint32_t kItemMiddle = 4;
constexpr uint32_t kItemFixedTail = 6;

struct Paragraphs {
    uint16_t key;  // the last paragraph's item identifier
    bool textRead;
};

// Reads the paragraphs' texts into the cell.
Paragraphs ReadParagraphs(StreamReader* reader, TextCellOutput* cell) {
    (void)ReaderSkip(reader, kBeforeParagraphCount);
    const uint16_t count = ReaderGetU16(reader);
    Paragraphs read{kNoItem, false};
    for (uint32_t paragraph = 0; paragraph < count; ++paragraph) {
        const uint16_t length = ReaderGetU16(reader);
        // Counted paragraphs stop where the data does.
        if (ReaderHitEnd(reader)) break;
        (void)AddText(reader, length, cell);
        read.textRead = true;
        const uint16_t skipped = ReaderGetU16(reader);
        (void)ReaderSkip(reader, skipped + kParagraphFixedTail);
        read.key = ReaderGetU16(reader);
        // An identifier cut off by the end of the data names no item.
        if (ReaderHitEnd(reader)) {
            read.key = kNoItem;
            break;
        }
        (void)ReaderSkip(reader, kAfterItemIdentifier);
    }
    return read;
}

// Walks the cell's own item pool for an array of text items; answers the
// text item, or no item when the walk leaves the stepped identifiers, meets
// the end of the data or comes back to an array it visited.
uint16_t FindTextItemInOwnPool(StreamReader* reader) {
    uint32_t array = ReadFirstItemArrayPosition(reader);
    LoopGuard guard = StartLoopGuard(array);
    for (;;) {
        (void)ReaderSeek(reader, array);
        const uint16_t id = ReadArrayIdentifier(reader);
        if (ReaderHitEnd(reader)) return kNoItem;
        if (id == kTextItem) return kTextItem;
        if (id < kFirstSteppedItem || id > kTextItem) return kNoItem;
        (void)ReaderSkip(reader, kIdentifierToChain);
        array = ReadNextArrayPosition(reader);
        if (ComesBack(&guard, array)) return kNoItem;
    }
}

// Puts styleReader at the first item of the key's array in the document's
// item pool. Answers false when the pool has no such array: its data ended
// or its chain came back to an array already visited; styleReader then
// stands in no array and lastStyle is cleared. A failed host seek ends the
// search where it is, and the item is read from there.
bool FindItemArray(StreamReader* styleReader, uint16_t key, FilterProc* proc) {
    uint32_t array = proc->state.stylePosition;
    (void)ReaderSeek(styleReader, array);
    LoopGuard guard = StartLoopGuard(array);
    for (;;) {
        const uint16_t id = ReadArrayIdentifier(styleReader);
        if (ReaderHitEnd(styleReader)) break;
        if (id == key) {
            Save(proc).lastStyle = key;
            (void)ReaderSkip(styleReader, kIdentifierToItems);
            return true;
        }
        const uint32_t seekFailed = ReaderSkip(styleReader, kIdentifierToChain);
        array = ReadNextArrayPosition(styleReader);
        (void)ReaderSeek(styleReader, array);
        if (seekFailed != 0) return true;
        if (ComesBack(&guard, array)) break;
    }
    Save(proc).lastStyle = kNoItem;
    return false;
}

// Reads the item at styleReader's position; a text item's text joins the cell.
void ReadItem(StreamReader* styleReader, uint16_t key, TextCellOutput* cell) {
    (void)ReaderSkip(styleReader, kItemLead);
    const uint16_t skipped = ReaderGetU16(styleReader);
    (void)ReaderSkip(styleReader, skipped);
    if (key == kTextItem) {
        (void)AddCountedText(styleReader, cell);
    } else {
        (void)ReaderSkip(styleReader, ReaderGetU16(styleReader));
    }
    (void)ReaderSkip(styleReader, kItemMiddle);
    const uint16_t tail = ReaderGetU16(styleReader);
    (void)ReaderSkip(styleReader, tail + kItemFixedTail);
}

}  // namespace

CellAnswer EmitEditCell(StreamReader* docReader, StreamReader* styleReader, FilterProc* proc) {
    TextCellOutput cell = StartTextCell(proc, &Save(proc).cellRow);
    bool textRead = false;

    const RecordHeader nested = ReadRecordHeader(docReader);
    const uint32_t cellEnd = ReaderTell(docReader) + nested.length;
    (void)ReaderSkip(docReader, kBeforePoolFlag);
    const uint16_t poolFlag = ReaderGetByte(docReader);
    uint16_t key = kNoItem;
    if (poolFlag == kParagraphsFollow) {
        const Paragraphs paragraphs = ReadParagraphs(docReader, &cell);
        key = paragraphs.key;
        textRead = paragraphs.textRead;
    } else if (styleReader != nullptr) {
        // Without the document's pool the own pool leads nowhere.
        key = FindTextItemInOwnPool(docReader);
    }
    (void)ReaderSeek(docReader, cellEnd);

    if (styleReader != nullptr && key != kNoItem) {
        const bool found = key == Save(proc).lastStyle || FindItemArray(styleReader, key, proc);
        if (found) {
            ReadItem(styleReader, key, &cell);
            if (key == kTextItem) textRead = true;
        }
    }
    if (!textRead) return {false, 0};
    return {true, FinishTextCell(&cell)};
}

}  // namespace sdc
