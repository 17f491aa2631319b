// The cells of one sheet, kept compactly: a 16-byte record per cell in
// chunks of 2 MiB (no reallocation of what is stored), the texts in chunks
// of one text store, and, once the sheet is complete, an index that lists the
// cells row by row without moving them.
#pragma once

#include "cell_values.h"
#include "huge_page_allocator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sdchost {

class SheetCells {
public:
    // A sheet has at most this many rows and columns; positions are 16-bit.
    static constexpr uint32_t kMostRows = 1u << 16;
    static constexpr uint32_t kMostColumns = 1u << 16;
    // Records per chunk: 2 MiB, a huge page.
    static constexpr uint32_t kRecordChunkBits = 17;
    static constexpr uint32_t kRecordsPerChunk = 1u << kRecordChunkBits;

    SheetCells() = default;
    // `rowCount` is cut to kMostRows.
    explicit SheetCells(uint32_t rowCount);

    // Keeps a cell (an empty one too). The cells of one row must come in
    // ascending columns; rows may come in any order. False, keeping nothing,
    // for a position outside the sheet.
    bool Append(uint32_t row, uint32_t column, const CellView& cell);

    // Lists the cells row by row; after the last Append, before Row() (until
    // then every row reads as empty).
    void IndexRows();

    [[nodiscard]] uint32_t rowCount() const { return rowCount_; }
    [[nodiscard]] uint64_t size() const { return count_; }

    class RowCells;
    // The cells of `row` (below rowCount) in column order.
    [[nodiscard]] RowCells Row(uint32_t row) const;

private:
    struct Record {
        uint16_t row;
        uint16_t column;
        CellKind kind;
        DisplayFormat format;
        uint16_t unused;
        uint64_t payload;  // the number's bits, or where the text is (TextPlace)
    };
    static_assert(sizeof(Record) == 16);

    // The usual size of a text chunk; a longer text gets a chunk of its own.
    static constexpr size_t kTextChunkBytes = size_t{1} << 16;

    [[nodiscard]] const Record& At(uint32_t index) const {
        return records_[index >> kRecordChunkBits][index & (kRecordsPerChunk - 1)];
    }
    // Out of line: the common case, a number in a chunk with room, stays short.
    [[gnu::noinline]] void StartChunk();
    [[gnu::noinline]] [[nodiscard]] uint64_t StoreText(std::string_view text);
    [[nodiscard]] std::string_view TextAt(uint64_t place) const;
    [[nodiscard]] PlacedCell Placed(uint32_t index) const;

    uint32_t rowCount_ = 0;
    uint64_t count_ = 0;
    std::vector<std::vector<Record, HugePageAllocator<Record>>> records_;
    // Each text is its length (8 bytes) and its bytes, within one chunk.
    std::vector<std::vector<char>> texts_;
    // rowStarts_[r] .. rowStarts_[r + 1]: the entries of rowOrder_ for row r.
    // (rowStarts_ follows rowCount_: declared after it.)
    std::vector<uint64_t> rowStarts_;
    std::vector<uint32_t, HugePageAllocator<uint32_t>> rowOrder_;

public:
    class RowCells {
    public:
        class Iterator {
        public:
            Iterator(const SheetCells& cells, const uint32_t* at) : cells_(&cells), at_(at) {}
            PlacedCell operator*() const { return cells_->Placed(*at_); }
            Iterator& operator++() {
                ++at_;
                return *this;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }
            bool operator!=(const Iterator& other) const { return at_ != other.at_; }

        private:
            const SheetCells* cells_;
            const uint32_t* at_;
        };

        RowCells(const SheetCells& cells, const uint32_t* begin, const uint32_t* end)
            : cells_(cells), begin_(begin), end_(end) {}
        [[nodiscard]] Iterator begin() const { return {cells_, begin_}; }
        [[nodiscard]] Iterator end() const { return {cells_, end_}; }
        [[nodiscard]] bool empty() const { return begin_ == end_; }
        [[nodiscard]] size_t size() const { return static_cast<size_t>(end_ - begin_); }

    private:
        const SheetCells& cells_;
        const uint32_t* begin_;
        const uint32_t* end_;
    };
};

}  // namespace sdchost
