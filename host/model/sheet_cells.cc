#include "model/sheet_cells.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace sdchost {
namespace {

constexpr size_t kTextLengthBytes = sizeof(uint64_t);
constexpr uint32_t kTextOffsetBits = 32;
constexpr uint64_t kTextOffsetMask = (uint64_t{1} << kTextOffsetBits) - 1;
// The arrays start with room for this many columns of the sheet's rows, at
// least this many cells and at most this many: a short sheet's cells start
// small and grow as they come.
constexpr uint64_t kColumnsGuessed = 16;
constexpr uint64_t kFewestCells = 256;
constexpr uint64_t kMostCellsGuessed = uint64_t{1} << 20;

}  // namespace

SheetCells::SheetCells(uint32_t rowCount) : rowCount_(std::min(rowCount, kMostRows)) {
    const uint64_t guess = std::clamp<uint64_t>(uint64_t{rowCount_} * kColumnsGuessed, kFewestCells, kMostCellsGuessed);
    payloads_.reserve(guess);
    tags_.reserve(guess);
}

bool SheetCells::PlaceAnywhere(uint32_t row, uint32_t column) {
    if (row >= rowCount_ || column >= kMostColumns || payloads_.size() >= kMostCells) return false;
    if (!placesKept_) {
        if (payloads_.empty()) firstColumn_ = nextColumn_ = column;
        if (row != nextRow_ || column != nextColumn_) {
            KeepPlaces();
        } else {
            StepInColumnOrder();
        }
    }
    if (placesKept_) places_.push_back(row << kColumnBits | column);
    return true;
}

void SheetCells::MakeRoom() {
    // Both arrays grow together, so that one check of the capacity serves both.
    const size_t capacity = std::max<size_t>(payloads_.capacity() * 2, kFewestCells);
    payloads_.reserve(capacity);
    tags_.reserve(capacity);
}

void SheetCells::KeepPlaces() {
    // Every cell so far lies in column order: cell i is in row i % rows of
    // the i / rows-th column from the first.
    places_.reserve(payloads_.capacity());
    uint32_t row = 0;
    uint32_t column = firstColumn_;
    for (size_t index = 0; index < payloads_.size(); ++index) {
        places_.push_back(row << kColumnBits | column);
        if (++row == rowCount_) {
            row = 0;
            ++column;
        }
    }
    placesKept_ = true;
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
    textBytes_ += text.size();
    return place;
}

std::string_view SheetCells::TextAt(uint64_t place) const {
    const char* at = texts_[place >> kTextOffsetBits].data() + (place & kTextOffsetMask);
    uint64_t length = 0;
    std::memcpy(&length, at, kTextLengthBytes);
    return {at + kTextLengthBytes, static_cast<size_t>(length)};
}

CellView SheetCells::ViewAt(uint32_t index) const {
    const uint8_t tag = tags_[index];
    CellView view;
    view.kind = static_cast<CellKind>(tag & kKindMask);
    view.format = static_cast<DisplayFormat>(tag >> kFormatShift);
    if (view.kind == CellKind::text) {
        view.text = TextAt(std::bit_cast<uint64_t>(payloads_[index]));
    } else {
        view.number = payloads_[index];
    }
    return view;
}

const double* SheetCells::PlainNumbers(uint32_t column, uint32_t firstRow, uint32_t rows) const {
    if (placesKept_ || rows == 0 || column < firstColumn_ || uint64_t{firstRow} + rows > rowCount_) return nullptr;
    const uint64_t first = uint64_t{column - firstColumn_} * rowCount_ + firstRow;
    if (first + rows > payloads_.size()) return nullptr;
    const uint8_t plainNumber = TagOf(CellKind::number, DisplayFormat::plain);
    const uint8_t* tags = tags_.data() + first;
    // Eight tags to a word and a test for every 64, not a branch for each
    // tag: a sheet's million tags take a few thousand steps.
    constexpr uint64_t kEveryByte = 0x0101010101010101ull;
    constexpr uint32_t kTagsInWord = sizeof(uint64_t);
    constexpr uint32_t kWordsInStretch = 8;
    const uint64_t plainWord = kEveryByte * plainNumber;
    uint32_t at = 0;
    while (at + kTagsInWord * kWordsInStretch <= rows) {
        uint64_t differs = 0;
        for (uint32_t word = 0; word < kWordsInStretch; ++word, at += kTagsInWord) {
            uint64_t tagWord = 0;
            std::memcpy(&tagWord, tags + at, sizeof tagWord);
            differs |= tagWord ^ plainWord;
        }
        if (differs != 0) return nullptr;
    }
    for (; at < rows; ++at) {
        if (tags[at] != plainNumber) return nullptr;
    }
    return payloads_.data() + first;
}

void SheetCells::IndexRows() {
    indexed_ = true;
    const uint64_t count = payloads_.size();
    if (!placesKept_) {
        // Column order: whole columns from the top, and a last one perhaps short.
        if (count == 0 || rowCount_ == 0) return;
        const uint64_t full = count / rowCount_;
        const uint64_t rest = count % rowCount_;
        used_ = {full > 0 ? rowCount_ : static_cast<uint32_t>(rest),
                 static_cast<uint32_t>(firstColumn_ + full + (rest > 0 ? 1 : 0))};
        return;
    }
    // A counting sort by row: the order within a row is the order of arrival.
    rowStarts_.assign(size_t{rowCount_} + 1, 0);
    uint32_t columns = 0;
    for (size_t index = 0; index < count; ++index) {
        const uint32_t place = places_[index];
        ++rowStarts_[(place >> kColumnBits) + 1];
        columns = std::max<uint32_t>(columns, (place & kColumnMask) + 1);
    }
    uint32_t rows = rowCount_;
    while (rows > 0 && rowStarts_[rows] == 0) --rows;
    used_ = {rows, rows == 0 ? 0 : columns};
    for (uint32_t row = 0; row < rowCount_; ++row) rowStarts_[row + 1] += rowStarts_[row];
    rowOrder_.assign(count, 0);
    // rowStarts_[r] serves as row r's cursor, ending at row r + 1's start.
    for (size_t index = 0; index < count; ++index) {
        rowOrder_[rowStarts_[places_[index] >> kColumnBits]++] = static_cast<uint32_t>(index);
    }
    for (uint32_t row = rowCount_; row > 0; --row) rowStarts_[row] = rowStarts_[row - 1];
    rowStarts_[0] = 0;
}

SheetCells::RowCells SheetCells::Row(uint32_t row) const {
    assert(row < rowCount_);
    if (!indexed_) return {*this, nullptr, row, row, 1, 0};
    if (!placesKept_) {
        // Every column from the first holds this row, the last one only when
        // it reaches down to it.
        const uint64_t count = payloads_.size();
        const uint64_t columns = count / rowCount_ + (row < count % rowCount_ ? 1 : 0);
        return {*this, nullptr, row, row + columns * rowCount_, rowCount_, firstColumn_};
    }
    return {*this, rowOrder_.data(), rowStarts_[row], rowStarts_[row + 1], 1, 0};
}

}  // namespace sdchost
