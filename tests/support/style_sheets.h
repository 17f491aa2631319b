#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "byte_writer.h"
#include "item_pool.h"
#include "pieces.h"
#include "record_ids.h"

namespace sdctest {

// Where the document's item arrays are written.
enum class ArrayPlace {
    InItemPoolRecord,     // right after the item pool header, inside the 0x4214 record
    AfterItemPoolRecord,  // inside the pool record, right after the 0x4214 record
    AfterPoolRecord,      // after the pool record's end
};

// The "SfxStyleSheets" stream: the pool record 0x4213 whose body holds further records and the
// item pool record 0x4214, whose header locates the document's first item array.
struct StyleSheets {
    std::vector<Piece> beforePool;  // ahead of the pool record
    uint16_t poolId = PoolRecordId;
    std::optional<uint32_t> poolLength;
    std::vector<Piece> insideBefore;  // inside the pool record, ahead of the item pool record
    bool itemPoolRecord = true;       // false: neither the 0x4214 record nor the arrays are written
    uint16_t itemPoolId = ItemPoolRecordId;
    std::optional<uint32_t> itemPoolLength;
    ItemPool pool;
    ArrayPlace place = ArrayPlace::InItemPoolRecord;
    std::vector<Piece> insideAfter;  // inside the pool record, after the item pool record (and its arrays)
    std::vector<Piece> afterPool;    // after the pool record (and its arrays)
    Damage damage;
};

// The document's pool holding one array of text items (identifier 4022), in this order.
[[nodiscard]] StyleSheets TextItemStyles(std::vector<TextField> texts);

struct StyleLayout {
    uint32_t poolRecord = 0;
    uint32_t poolBodyEnd = 0;
    std::optional<uint32_t> itemPoolRecord;
    ItemPoolLayout pool;  // pool.firstArray is where the stored P and M point
    uint32_t end = 0;
    std::vector<uint32_t> beforePool, insideBefore, insideAfter, afterPool;
};

[[nodiscard]] Bytes BuildStyleSheets(const StyleSheets& styles, StyleLayout* layout = nullptr);

}  // namespace sdctest
