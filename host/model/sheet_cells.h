// The cells of one sheet, kept compactly in the order they arrive: each
// cell's number (or where its text lies) in one contiguous array, its kind
// and display format in a byte beside it, and its row and column only once
// the cells have left the common shape of full columns side by side, which
// the filter sends column by column from the top: there a cell's place
// follows from its number, and row r's cells lie a column's height apart.
// Other shapes get an index, built once the sheet is complete, that lists
// the cells row by row without moving them.
#pragma once

#include "model/cell_array.h"
#include "model/cell_values.h"
#include "model/huge_page_allocator.h"

#include <bit>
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
    // Cells are numbered with 32 bits.
    static constexpr uint64_t kMostCells = uint64_t{1} << 32;

    SheetCells() = default;
    // `rowCount` is cut to kMostRows.
    explicit SheetCells(uint32_t rowCount);

    // Keeps a cell (an empty one too). The cells of one row must come in
    // ascending columns; rows may come in any order. False, keeping nothing,
    // for a position outside the sheet.
    bool Append(uint32_t row, uint32_t column, const CellView& cell) {
        if (cell.kind == CellKind::number) return AppendNumber(row, column, cell.number, cell.format);
        if (!Place(row, column)) return false;
        const uint64_t payload = cell.kind == CellKind::text ? StoreText(cell.text) : 0;
        Keep(std::bit_cast<double>(payload), TagOf(cell.kind, cell.format));
        return true;
    }
    // Append of a number cell, the common case: inline, and while the cells
    // are in column order a few compares and two stores.
    [[gnu::always_inline]] bool AppendNumber(uint32_t row, uint32_t column, double number, DisplayFormat format) {
        if (!Place(row, column)) return false;
        Keep(number, TagOf(CellKind::number, format));
        return true;
    }

    // Lists the cells row by row; after the last Append, before Row() (until
    // then every row reads as empty).
    void IndexRows();

    [[nodiscard]] uint32_t rowCount() const { return rowCount_; }
    [[nodiscard]] uint64_t size() const { return payloads_.size(); }
    // The bytes of the texts kept, their lengths aside.
    [[nodiscard]] uint64_t textBytes() const { return textBytes_; }
    // Of the cells kept (empty ones too: keep only cells with values to have
    // the extent of the values); known once the rows are indexed.
    [[nodiscard]] UsedExtent usedExtent() const { return used_; }

    // Whether the cells lie column after column from the top, every column
    // full but perhaps the last: then a column's cells lie side by side.
    [[nodiscard]] bool inColumnOrder() const { return !placesKept_; }
    // In column order: the numbers of rows [firstRow, firstRow + rows) of
    // `column`, side by side, when each of those cells is a plain number;
    // otherwise (or for no rows) null.
    [[nodiscard]] const double* PlainNumbers(uint32_t column, uint32_t firstRow, uint32_t rows) const;

    class RowCells;
    // The cells of `row` (below rowCount) in column order.
    [[nodiscard]] RowCells Row(uint32_t row) const;

private:
    static constexpr uint32_t kColumnBits = 16;
    static constexpr uint32_t kColumnMask = (1u << kColumnBits) - 1;
    static constexpr uint8_t kFormatShift = 2;
    static constexpr uint8_t kKindMask = (1u << kFormatShift) - 1;
    static constexpr uint8_t TagOf(CellKind kind, DisplayFormat format) {
        return static_cast<uint8_t>(static_cast<uint8_t>(kind) | static_cast<uint8_t>(format) << kFormatShift);
    }
    static_assert(static_cast<uint8_t>(CellKind::text) <= kKindMask);

    // The usual size of a text chunk; a longer text gets a chunk of its own.
    static constexpr size_t kTextChunkBytes = size_t{1} << 16;

    // Takes the next cell's place: false for one outside the sheet.
    [[gnu::always_inline]] bool Place(uint32_t row, uint32_t column) {
        if (!placesKept_ && row == nextRow_ && column == nextColumn_ && column < kMostColumns && !payloads_.empty() &&
            payloads_.size() < kMostCells) [[likely]] {
            StepInColumnOrder();
            return true;
        }
        return PlaceAnywhere(row, column);
    }
    // The place after the next one in column order: down, and past the last
    // row to the top of the next column.
    void StepInColumnOrder() {
        if (++nextRow_ == rowCount_) {
            nextRow_ = 0;
            ++nextColumn_;
        }
    }
    [[gnu::always_inline]] void Keep(double payload, uint8_t tag) {
        if (payloads_.size() == payloads_.capacity()) [[unlikely]] MakeRoom();
        payloads_.PushWithinCapacity(payload);
        tags_.PushWithinCapacity(tag);
    }

    // Out of line, the rare steps: the first cell and any out of column
    // order (which gives every cell so far its place), the arrays' growth, a
    // text copied into the text chunks.
    [[gnu::noinline]] bool PlaceAnywhere(uint32_t row, uint32_t column);
    [[gnu::noinline]] void MakeRoom();
    [[gnu::noinline]] void KeepPlaces();
    [[gnu::noinline]] [[nodiscard]] uint64_t StoreText(std::string_view text);
    [[nodiscard]] std::string_view TextAt(uint64_t place) const;
    [[nodiscard]] CellView ViewAt(uint32_t index) const;
    [[nodiscard]] PlacedCell Placed(uint32_t index) const {
        return {places_[index] & kColumnMask, ViewAt(index)};
    }

    uint32_t rowCount_ = 0;
    CellArray<double> payloads_;  // the number, or the text's place (its bits)
    CellArray<uint8_t> tags_;     // kind and display format
    // row << 16 | column of every cell, once the cells left column order.
    CellArray<uint32_t> places_;
    bool placesKept_ = false;
    // Where the next cell lies while the cells are in column order.
    uint32_t firstColumn_ = 0;
    uint32_t nextRow_ = 0;
    uint32_t nextColumn_ = 0;
    // Each text is its length (8 bytes) and its bytes, within one chunk.
    std::vector<std::vector<char>> texts_;
    uint64_t textBytes_ = 0;
    // rowStarts_[r] .. rowStarts_[r + 1]: the entries of rowOrder_ for row r;
    // empty until the rows of cells out of column order are indexed.
    std::vector<uint64_t> rowStarts_;
    std::vector<uint32_t, HugePageAllocator<uint32_t>> rowOrder_;
    bool indexed_ = false;
    UsedExtent used_;

public:
    class RowCells {
    public:
        class Iterator {
        public:
            // `order` null: `at` is a cell's number and `column` its column,
            // each step a column's height on; otherwise an entry of `order`.
            Iterator(const SheetCells& cells, const uint32_t* order, uint64_t at, uint64_t step, uint32_t column)
                : cells_(&cells), order_(order), at_(at), step_(step), column_(column) {}
            PlacedCell operator*() const {
                if (order_ != nullptr) return cells_->Placed(order_[at_]);
                return {column_, cells_->ViewAt(static_cast<uint32_t>(at_))};
            }
            Iterator& operator++() {
                at_ += step_;
                ++column_;
                return *this;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }
            bool operator!=(const Iterator& other) const { return at_ != other.at_; }

        private:
            const SheetCells* cells_;
            const uint32_t* order_;
            uint64_t at_;
            uint64_t step_;
            uint32_t column_;
        };

        RowCells(const SheetCells& cells, const uint32_t* order, uint64_t begin, uint64_t end, uint64_t step,
                 uint32_t firstColumn)
            : cells_(cells), order_(order), begin_(begin), end_(end), step_(step), firstColumn_(firstColumn) {}
        [[nodiscard]] Iterator begin() const { return {cells_, order_, begin_, step_, firstColumn_}; }
        [[nodiscard]] Iterator end() const { return {cells_, order_, end_, step_, firstColumn_}; }
        [[nodiscard]] bool empty() const { return begin_ == end_; }
        [[nodiscard]] size_t size() const { return static_cast<size_t>((end_ - begin_) / step_); }

    private:
        const SheetCells& cells_;
        const uint32_t* order_;
        uint64_t begin_;
        uint64_t end_;
        uint64_t step_;
        uint32_t firstColumn_;
    };
};

}  // namespace sdchost
