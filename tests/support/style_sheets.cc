/*
 * Builds the style sheet stream front to back, noting offsets as it goes. Records are opened and
 * closed in nesting order, and the item arrays go to one of three places around those closings.
 * The pool header's m stays open until WriteItemArrays knows where the arrays landed.
 */
#include "style_sheets.h"

namespace sdctest {
namespace {

uint32_t at32(size_t position) { return static_cast<uint32_t>(position); }

}  // namespace

StyleSheets TextItemStyles(std::vector<TextField> texts) {
    StyleSheets styles;
    styles.pool.arrays.push_back(TextItemArray(std::move(texts)));
    return styles;
}

Bytes BuildStyleSheets(const StyleSheets& styles, StyleLayout* layout) {
    ByteWriter out;
    StyleLayout placed;
    placed.beforePool = WritePieces(out, styles.beforePool);
    placed.poolRecord = at32(out.position());
    const size_t poolHeader = out.beginRecord(styles.poolId);
    placed.insideBefore = WritePieces(out, styles.insideBefore);

    std::optional<size_t> mField;
    // Without an item pool record mField stays empty, so the call after the pool record writes
    // nothing, whatever the place.
    auto writeArraysAt = [&](ArrayPlace place) {
        if (mField && styles.place == place) WriteItemArrays(out, styles.pool, *mField, placed.pool);
    };
    if (styles.itemPoolRecord) {
        placed.itemPoolRecord = at32(out.position());
        const size_t itemPoolHeader = out.beginRecord(styles.itemPoolId);
        mField = WriteItemPoolHeader(out, styles.pool, placed.pool);
        writeArraysAt(ArrayPlace::InItemPoolRecord);
        out.endRecord(itemPoolHeader, styles.itemPoolLength);
        writeArraysAt(ArrayPlace::AfterItemPoolRecord);
    }
    placed.insideAfter = WritePieces(out, styles.insideAfter);
    out.endRecord(poolHeader, styles.poolLength);
    // Taken before the arrays of AfterPoolRecord, which therefore start at this offset or later.
    placed.poolBodyEnd = at32(out.position());
    writeArraysAt(ArrayPlace::AfterPoolRecord);
    placed.afterPool = WritePieces(out, styles.afterPool);
    placed.end = at32(out.position());

    Bytes stream = out.take();
    // The offsets in placed predate the damage; a cut can leave them past the stream's end.
    ApplyDamage(stream, styles.damage);
    if (layout) *layout = std::move(placed);
    return stream;
}

}  // namespace sdctest
