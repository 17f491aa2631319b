#include "structure/style_scan.h"

#include "structure/item_pool.h"
#include "structure/records.h"

namespace sdc {
namespace {

constexpr uint16_t kStylePoolRecord = 0x4213;
constexpr uint16_t kItemPoolRecord = 0x4214;

// The pool record is the stream's only container and its end the limit of the
// scan. Until it is read the limit is 0, so a stream that begins otherwise
// ends after its first record.
constexpr RecordContainers kStyleContainers{kStylePoolRecord, kStylePoolRecord};

WalkStep OnStyleRecord(void* walker, StreamReader* reader, RecordHeader header) {
    auto* pool = static_cast<StylePool*>(walker);
    if (header.id != kItemPoolRecord) {
        SkipRecordBody(reader, header.length);
        return WalkStep::goOn;
    }
    pool->firstArray = ReadFirstItemArrayPosition(reader);
    (void)ReaderSeek(reader, pool->firstArray);
    pool->found = true;
    return WalkStep::stop;
}

}  // namespace

StylePool ScanStylePool(StreamReader* reader) {
    StylePool pool{false, 0};
    uint32_t limit = 0;
    // Only a pool whose first array lies inside the pool record counts: there
    // the walk ends by the item pool record, not by reaching the limit.
    if (WalkRecords(reader, kStyleContainers, &limit, OnStyleRecord, &pool) != WalkEnd::byWalker) pool.found = false;
    return pool;
}

}  // namespace sdc
