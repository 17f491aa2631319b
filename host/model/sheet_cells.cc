#include "model/sheet_cells.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

namespace sdchost {
namespace {

constexpr size_t kTextLengthBytes = sizeof(uint64_t);
constexpr uint32_t kTextOffsetBits = 32;
// Record indexes are 32-bit.
constexpr uint64_t kMostCells = uint64_t{1} << 32;
// The first chunk is reserved for this many columns of the sheet's rows, at
// least this many records, rounded up to a power of two (so that doubling
// reaches a whole chunk exactly).
constexpr uint64_t kColumnsGuessed = 16;
constexpr uint64_t kFewestRecords = 256;

}  // namespace

SheetCells::SheetCells(uint32_t rowCount)
    : rowCount_(std::min(rowCount, kMostRows)), rowStarts_(size_t{rowCount_} + 1, 0) {}

bool SheetCells::Append(uint32_t row, uint32_t column, const CellView& cell) {
    if (row >= rowCount_ || column >= kMostColumns || count_ >= kMostCells) return false;
    if (records_.empty() || records_.back().size() == kRecordsPerChunk) StartChunk();
    if (count_ == 0) nextColumn_ = column;
    fullColumns_ = fullColumns_ && row == nextRow_ && column == nextColumn_;
    if (++nextRow_ == rowCount_) {
        nextRow_ = 0;
        ++nextColumn_;
    }
    Record record{static_cast<uint16_t>(row), static_cast<uint16_t>(column), cell.kind, cell.format, 0, 0};
    if (cell.kind == CellKind::text) {
        record.payload = StoreText(cell.text);
    } else {
        std::memcpy(&record.payload, &cell.number, sizeof record.payload);
    }
    records_.back().push_back(record);
    ++count_;
    return true;
}

void SheetCells::StartChunk() {
    // A small sheet's records start in a small block that grows as cells
    // come: a whole chunk (a huge page, zeroed by the kernel when touched)
    // for every sheet of a few cells made a batch of small documents spend
    // most of its time clearing pages.
    const uint64_t guess =
        std::bit_ceil(std::clamp<uint64_t>(uint64_t{rowCount_} * kColumnsGuessed, kFewestRecords, kRecordsPerChunk));
    const bool first = records_.empty();
    records_.emplace_back().reserve(first ? guess : kRecordsPerChunk);
}

uint64_t SheetCells::StoreText(std::string_view text) {
    const size_t need = kTextLengthBytes + text.size();
    if (texts_.empty() || texts_.back().capacity() - texts_.back().size() < need) {
        texts_.emplace_back().reserve(std::max(kTextChunkBytes, need));
    }
    std::vector<char>& chunk = texts_.back();
    const uint64_t place = (uint64_t{texts_.size() - 1} << kTextOffsetBits) | chunk.size();
    const uint64_t length = text.size();
    const char* lengthBytes = reinterpret_cast<const char*>(&length);
    chunk.insert(chunk.end(), lengthBytes, lengthBytes + kTextLengthBytes);
    chunk.insert(chunk.end(), text.begin(), text.end());
    return place;
}

std::string_view SheetCells::TextAt(uint64_t place) const {
    const char* at = texts_[place >> kTextOffsetBits].data() + (place & 0xFFFFFFFFu);
    uint64_t length = 0;
    std::memcpy(&length, at, kTextLengthBytes);
    return {at + kTextLengthBytes, static_cast<size_t>(length)};
}

PlacedCell SheetCells::Placed(uint32_t index) const {
    const Record& record = At(index);
    PlacedCell placed;
    placed.column = record.column;
    placed.cell.kind = record.kind;
    placed.cell.format = record.format;
    if (record.kind == CellKind::text) {
        placed.cell.text = TextAt(record.payload);
    } else {
        std::memcpy(&placed.cell.number, &record.payload, sizeof placed.cell.number);
    }
    return placed;
}

void SheetCells::IndexRows() {
    if (rowCount_ > 0 && fullColumns_ && count_ % rowCount_ == 0) {
        withoutIndex_ = true;
        columnsWithoutIndex_ = count_ / rowCount_;
        // Whole columns from the top: every row, up to the column after the last.
        if (count_ > 0) used_ = {rowCount_, nextColumn_};
        return;
    }
    // A counting sort by row: the order within a row is the order of arrival.
    rowStarts_.assign(size_t{rowCount_} + 1, 0);
    uint32_t columns = 0;
    for (const auto& chunk : records_) {
        for (const Record& record : chunk) {
            ++rowStarts_[record.row + 1];
            columns = std::max<uint32_t>(columns, uint32_t{record.column} + 1);
        }
    }
    uint32_t rows = rowCount_;
    while (rows > 0 && rowStarts_[rows] == 0) --rows;
    used_ = {rows, rows == 0 ? 0 : columns};
    for (uint32_t row = 0; row < rowCount_; ++row) rowStarts_[row + 1] += rowStarts_[row];
    rowOrder_.assign(count_, 0);
    // rowStarts_[r] serves as row r's cursor, ending at row r + 1's start.
    uint32_t index = 0;
    for (const auto& chunk : records_) {
        for (const Record& record : chunk) rowOrder_[rowStarts_[record.row]++] = index++;
    }
    for (uint32_t row = rowCount_; row > 0; --row) rowStarts_[row] = rowStarts_[row - 1];
    rowStarts_[0] = 0;
}

SheetCells::RowCells SheetCells::Row(uint32_t row) const {
    assert(row < rowCount_);
    if (withoutIndex_) return {*this, nullptr, row, row + columnsWithoutIndex_ * rowCount_, rowCount_};
    return {*this, rowOrder_.data(), rowStarts_[row], rowStarts_[row + 1], 1};
}

}  // namespace sdchost
