/*
 * Writes an item pool whose header and arrays refer to one another by position.
 * WriteItemPoolHeader goes first and returns where its m field stands; WriteItemArrays then writes
 * the arrays and fills in m and the arrays' next fields once all positions are known. Both calls
 * need the same pool, layout and writer.
 */
#include "item_pool.h"

#include <stdexcept>

#include "record_ids.h"

namespace sdctest {
namespace {

constexpr uint32_t ItemARunExtra = 0;
constexpr uint32_t ItemKRunExtra = 6;
constexpr uint32_t PoolARunExtra = 8;
// The first array lies 14 bytes beyond what the pool header's m and n add up to.
constexpr uint32_t FirstArrayBias = 14;

uint32_t at32(size_t position) { return static_cast<uint32_t>(position); }

void writeItem(ByteWriter& out, const Item& item) {
    // Raw bytes stand for the whole item; its other fields are then ignored.
    if (item.raw) {
        out.bytes(*item.raw);
        return;
    }
    out.bytes(item.lead);
    WriteCountedRun(out, item.a, ItemARunExtra);
    WriteCountedText(out, item.text);
    out.bytes(item.middle);
    WriteCountedRun(out, item.k, ItemKRunExtra);
}

}  // namespace

Item TextItem(TextField text) { return Item{.text = std::move(text)}; }

ItemArray TextItemArray(std::vector<TextField> texts) {
    ItemArray array{.id = TextItemId};
    for (TextField& text : texts) array.items.push_back(TextItem(std::move(text)));
    return array;
}

size_t WriteItemPoolHeader(ByteWriter& out, const ItemPool& pool, ItemPoolLayout& layout) {
    layout.header = at32(out.position());
    out.bytes(pool.lead);
    WriteCountedRun(out, pool.a, PoolARunExtra);
    out.u16(pool.n);
    const size_t mField = out.position();
    // Holds the place of m until WriteItemArrays patches it.
    out.u32(0);
    return mField;
}

void WriteItemArrays(ByteWriter& out, const ItemPool& pool, size_t mField, ItemPoolLayout& layout) {
    const size_t arraysStart = out.position();
    std::vector<size_t> nextFields;
    nextFields.reserve(pool.arrays.size());
    layout.arrays.clear();
    for (const ItemArray& array : pool.arrays) {
        out.bytes(array.gap);
        ItemArrayLayout& placed = layout.arrays.emplace_back();
        placed.start = at32(out.position());
        out.bytes(array.lead);
        out.u16(array.id);
        out.bytes(array.middle);
        out.u16(array.n);
        nextFields.push_back(out.position());
        out.u32(0);
        for (const Item& item : array.items) {
            placed.items.push_back(at32(out.position()));
            writeItem(out, item);
        }
    }
    const uint32_t arraysEnd = at32(out.position());

    auto arrayStart = [&](size_t index) {
        // Catches an index in next or first that names no array, which would otherwise read past
        // the vector.
        if (index >= layout.arrays.size()) throw std::out_of_range("item array index beyond the pool's arrays");
        return layout.arrays[index].start;
    };
    // A second pass, because next may name a later array whose start was unknown while writing.
    // Without an explicit next, an array leads to the one after it and the last to the end of the
    // arrays.
    for (size_t i = 0; i < pool.arrays.size(); ++i) {
        const ItemArray& array = pool.arrays[i];
        const uint32_t target = array.next                   ? arrayStart(*array.next)
                                : i + 1 < pool.arrays.size() ? layout.arrays[i + 1].start
                                                             : arraysEnd;
        // The position is stored less 4 * n: target 200 with n = 2 gives m = 192, and 192 + 8
        // leads back to 200. If 4 * n exceeds the target, the unsigned subtraction wraps and the
        // addition below undoes it.
        const uint32_t m = array.m.value_or(target - 4u * array.n);
        out.patchU32(nextFields[i], m);
        layout.arrays[i].next = m + 4u * array.n;
    }
    // A pool without arrays has no start to look up, so first is ignored and the position after
    // the header is used.
    const uint32_t firstTarget = pool.arrays.empty() ? at32(arraysStart) : arrayStart(pool.first);
    // With the first array at 300 and n = 3, m = 300 - 12 - 14 = 274. An explicit m is stored as
    // it is, and firstArray then reports where that value leads.
    const uint32_t m = pool.m.value_or(firstTarget - 4u * pool.n - FirstArrayBias);
    out.patchU32(mField, m);
    layout.firstArray = m + 4u * pool.n + FirstArrayBias;
}

}  // namespace sdctest
