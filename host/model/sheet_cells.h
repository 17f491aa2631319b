// The cells of one sheet, kept compactly: a 16-byte record per cell in
// chunks of 2 MiB (no reallocation of what is stored), the texts in chunks
// of one text store, and, once the sheet is complete, an index that lists the
// cells row by row without moving them. Full columns side by side, the shape
// of most tables, need no index: row r's cells lie a column's height apart.
#pragma once

#include "model/cell_values.h"
#include "model/huge_page_allocator.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace sdchost {

// The rows and columns from A1 that hold every cell of a sheet: what the
// renderers write and what a sheet's used range says. 0 x 0 for no cells.
struct UsedExtent {
    uint32_t rows = 0;
    uint32_t columns = 0;

    [[nodiscard]] bool empty() const { return rows == 0 || columns == 0; }
    bool operator==(const UsedExtent&) const = default;
};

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
    // Of the cells kept (empty ones too: keep only cells with values to have
    // the extent of the values); known once the rows are indexed.
    [[nodiscard]] UsedExtent usedExtent() const { return used_; }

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
    // Whether the cells so far fill whole columns from the top, one column
    // after the other, and where the next would have to be for that.
    bool fullColumns_ = true;
    uint32_t nextRow_ = 0;
    uint32_t nextColumn_ = 0;
    // Set by IndexRows when the cells are full columns: how many.
    uint64_t columnsWithoutIndex_ = 0;
    bool withoutIndex_ = false;
    UsedExtent used_;

public:
    class RowCells {
    public:
        class Iterator {
        public:
            // `order` null: `at` is a record's number; otherwise an entry of `order`.
            Iterator(const SheetCells& cells, const uint32_t* order, uint64_t at, uint64_t step)
                : cells_(&cells), order_(order), at_(at), step_(step) {}
            PlacedCell operator*() const {
                return cells_->Placed(order_ != nullptr ? order_[at_] : static_cast<uint32_t>(at_));
            }
            Iterator& operator++() {
                at_ += step_;
                return *this;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }
            bool operator!=(const Iterator& other) const { return at_ != other.at_; }

        private:
            const SheetCells* cells_;
            const uint32_t* order_;
            uint64_t at_;
            uint64_t step_;
        };

        RowCells(const SheetCells& cells, const uint32_t* order, uint64_t begin, uint64_t end, uint64_t step)
            : cells_(cells), order_(order), begin_(begin), end_(end), step_(step) {}
        [[nodiscard]] Iterator begin() const { return {cells_, order_, begin_, step_}; }
        [[nodiscard]] Iterator end() const { return {cells_, order_, end_, step_}; }
        [[nodiscard]] bool empty() const { return begin_ == end_; }
        [[nodiscard]] size_t size() const { return static_cast<size_t>((end_ - begin_) / step_); }

    private:
        const SheetCells& cells_;
        const uint32_t* order_;
        uint64_t begin_;
        uint64_t end_;
        uint64_t step_;
    };
};

}  // namespace sdchost
