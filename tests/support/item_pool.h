#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "byte_writer.h"
#include "pieces.h"

namespace sdctest {

// One item of an item array: 13 bytes, u16 a and a bytes, a counted text (the text of an item
// 4022; the u16 b and b bytes of any other item), 4 bytes, u16 k and k + 6 bytes.
struct Item {
    std::array<uint8_t, 13> lead{};
    CountedRun a;
    TextField text;
    std::array<uint8_t, 4> middle{};
    CountedRun k;
    std::optional<Bytes> raw;  // written instead of all the fields above
};

[[nodiscard]] Item TextItem(TextField text);

// An item array: 2 bytes, u16 identifier, 12 bytes, u16 n, u32 m, then its items from 22 bytes after
// its start. The next array stands at the absolute position m + 4n; the builder computes m from
// where it places that array, unless the test stores m itself.
struct ItemArray {
    Bytes gap;  // bytes written in front of the array
    std::array<uint8_t, 2> lead{};
    uint16_t id = 0;
    std::array<uint8_t, 12> middle{};
    uint16_t n = 0;
    std::optional<uint32_t> m;
    // Index of the array the chain goes on with (a loop, for instance). By default the next one in
    // the list; after the last one, the position right after its items.
    std::optional<size_t> next;
    std::vector<Item> items;
};

[[nodiscard]] ItemArray TextItemArray(std::vector<TextField> texts);

// An item pool: 20 bytes, u16 a and a + 8 bytes, u16 n, u32 m, with the first array at the absolute
// position m + 4n + 14. Used as a cell's own pool and as the document's pool.
struct ItemPool {
    std::array<uint8_t, 20> lead{};
    CountedRun a;
    uint16_t n = 0;
    std::optional<uint32_t> m;
    size_t first = 0;  // index of the array m points at; none: where the arrays begin
    std::vector<ItemArray> arrays;
};

struct ItemArrayLayout {
    uint32_t start = 0;  // the array's first byte (after its gap)
    uint32_t next = 0;   // m + 4n as stored
    std::vector<uint32_t> items;
};

struct ItemPoolLayout {
    uint32_t header = 0;      // the first of the 20 leading bytes
    uint32_t firstArray = 0;  // m + 4n + 14 as stored
    std::vector<ItemArrayLayout> arrays;
};

// The pool header, with m left open; returns where m stands.
size_t WriteItemPoolHeader(ByteWriter& out, const ItemPool& pool, ItemPoolLayout& layout);
// The arrays at the current position, then every m of the chain and the header's m at mField.
void WriteItemArrays(ByteWriter& out, const ItemPool& pool, size_t mField, ItemPoolLayout& layout);

}  // namespace sdctest
