// The compact cell store: cells kept in arrival order come out row by row,
// texts keep their bytes across the store's chunks, and nothing is kept
// outside the sheet.
#include "model/sheet_cells.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sdchost {
namespace {

// Row `row` as "column:value" items, numbers as integers, texts quoted.
std::string RowText(const SheetCells& cells, uint32_t row) {
    std::string text;
    for (const PlacedCell& placed : cells.Row(row)) {
        if (!text.empty()) text += ' ';
        text += std::to_string(placed.column) + ":";
        switch (placed.cell.kind) {
            case CellKind::number: text += std::to_string(static_cast<long long>(placed.cell.number)); break;
            case CellKind::text: text += "'" + std::string(placed.cell.text) + "'"; break;
            case CellKind::empty: text += "-"; break;
        }
    }
    return text;
}

CellView Number(double value, DisplayFormat format = DisplayFormat::plain) {
    return {CellKind::number, format, value, {}};
}
CellView Text(std::string_view text) { return {CellKind::text, DisplayFormat::plain, 0, text}; }

TEST(SheetCells, ColumnByColumnArrivalReadsRowByRow) {
    SheetCells cells(3);
    cells.Append(0, 0, Number(1));
    cells.Append(2, 0, Text("a3"));
    cells.Append(1, 1, Number(22, DisplayFormat::time));
    cells.Append(0, 4, Text(""));
    cells.Append(2, 4, Number(53));
    cells.IndexRows();
    EXPECT_EQ(cells.size(), 5u);
    EXPECT_EQ(RowText(cells, 0), "0:1 4:''");
    EXPECT_EQ(RowText(cells, 1), "1:22");
    EXPECT_EQ(RowText(cells, 2), "0:'a3' 4:53");
    EXPECT_EQ((*cells.Row(1).begin()).cell.format, DisplayFormat::time);
}

TEST(SheetCells, ManyChunksOfCellsAndTextsKeepEveryCell) {
    // Texts that fill many text chunks, and a text longer than a chunk; full
    // columns and a short last column (read without an index) and columns
    // with a cell missing (read through one).
    constexpr uint32_t kColumns = 3;
    constexpr uint32_t kRows = 44690;
    constexpr uint32_t kFirstColumn = 2;
    const std::string longText(200000, 'x');
    const auto textOf = [&](uint32_t row) {
        return row == 777 ? longText : "t" + std::to_string(row) + std::string(row % 97, '.');
    };
    struct Case {
        const char* name;
        uint32_t missingRow;  // in the last column; kRows: none missing
        bool extraCell;       // one cell more, in row 0 of the next column
    };
    const Case cases[] = {{"full columns", kRows, false},
                          {"a gap", 5, false},
                          {"the last cell missing", kRows - 1, false},
                          {"as many cells as full columns have, with a gap", 5, true}};
    for (const Case& c : cases) {
        SheetCells cells(kRows);
        for (uint32_t column = kFirstColumn; column < kFirstColumn + kColumns; ++column) {
            for (uint32_t row = 0; row < kRows; ++row) {
                if (column == kFirstColumn + kColumns - 1 && row == c.missingRow) continue;
                ASSERT_TRUE(cells.Append(row, column, column == kFirstColumn + 1 ? Text(textOf(row))
                                                                                  : Number(row * 10 + column)));
            }
        }
        if (c.extraCell) ASSERT_TRUE(cells.Append(0, kFirstColumn + kColumns, Number(5)));
        cells.IndexRows();
        const SheetCells copy = cells;  // texts are found in the copy's own store
        cells = SheetCells();
        for (uint32_t row = 0; row < kRows; ++row) {
            std::string expected = "2:" + std::to_string(row * 10 + 2) + " 3:'" + textOf(row) + "'";
            if (row != c.missingRow) expected += " 4:" + std::to_string(row * 10 + 4);
            if (row == 0 && c.extraCell) expected += " 5:5";
            ASSERT_EQ(RowText(copy, row), expected) << c.name << ", row " << row;
        }
    }
}

TEST(SheetCells, AFewRowsGrowManyTimes) {
    // A short sheet starts with a small block of cells that grows many
    // times as cells come: every cell stays where it was put.
    constexpr uint32_t kRows = 5;
    constexpr uint32_t kColumns = 52433;
    SheetCells cells(kRows);
    for (uint32_t column = 0; column < kColumns; ++column) {
        for (uint32_t row = 0; row < kRows; ++row) ASSERT_TRUE(cells.Append(row, column, Number(column * 4 + row)));
    }
    cells.IndexRows();
    ASSERT_EQ(cells.size(), uint64_t{kRows} * kColumns);
    for (uint32_t row = 0; row < kRows; ++row) {
        uint32_t column = 0;
        for (const PlacedCell& placed : cells.Row(row)) {
            ASSERT_EQ(placed.column, column);
            ASSERT_EQ(placed.cell.number, column * 4.0 + row);
            ++column;
        }
        EXPECT_EQ(column, kColumns);
    }
}

TEST(SheetCells, PlainNumbersLieSideBySideInColumnOrder) {
    // Columns B and C of three rows: B1 a text, the rest numbers, C3 a date.
    SheetCells cells(3);
    cells.Append(0, 1, Text("head"));
    cells.Append(1, 1, Number(2));
    cells.Append(2, 1, Number(3));
    cells.Append(0, 2, Number(4));
    cells.Append(1, 2, Number(5));
    cells.Append(2, 2, Number(6, DisplayFormat::date));
    cells.IndexRows();
    ASSERT_TRUE(cells.inColumnOrder());
    EXPECT_EQ(cells.usedExtent(), (UsedExtent{3, 3}));
    const double* numbers = cells.PlainNumbers(1, 1, 2);
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ(numbers[0], 2);
    EXPECT_EQ(numbers[1], 3);
    ASSERT_NE(cells.PlainNumbers(2, 0, 2), nullptr);
    EXPECT_EQ(cells.PlainNumbers(2, 0, 2)[1], 5);
    struct Case {
        uint32_t column, firstRow, rows;
        const char* why;
    };
    for (const Case& c : {Case{1, 0, 3, "a text among them"}, Case{2, 0, 3, "a date among them"},
                          Case{0, 0, 1, "a column before the first"}, Case{3, 0, 1, "a column after the last"},
                          Case{1, 2, 2, "rows below the sheet"}, Case{1, 1, 0, "no rows"}}) {
        EXPECT_EQ(cells.PlainNumbers(c.column, c.firstRow, c.rows), nullptr) << c.why;
    }
    SheetCells gap(3);
    gap.Append(0, 0, Number(1));
    gap.Append(2, 0, Number(3));
    gap.IndexRows();
    EXPECT_FALSE(gap.inColumnOrder());
    EXPECT_EQ(gap.PlainNumbers(0, 0, 1), nullptr) << "cells out of column order have no runs";
    EXPECT_EQ(RowText(gap, 2), "0:3");
}

TEST(SheetCells, OneCellNotAPlainNumberAnywhereInATallColumnIsFound) {
    // Tags are compared many at once: a date at every kind of place among
    // them, and runs that start and end off those places.
    constexpr uint32_t kRows = 200;
    for (const uint32_t date : {0u, 7u, 8u, 63u, 64u, 65u, 127u, 128u, 191u, 192u, 199u}) {
        SheetCells cells(kRows);
        for (uint32_t row = 0; row < kRows; ++row) {
            cells.Append(row, 0, Number(row, row == date ? DisplayFormat::date : DisplayFormat::plain));
        }
        cells.IndexRows();
        EXPECT_EQ(cells.PlainNumbers(0, 0, kRows), nullptr) << date;
        EXPECT_EQ(cells.PlainNumbers(0, date, 1), nullptr) << date;
        EXPECT_EQ(cells.PlainNumbers(0, date > 3 ? date - 3 : 0, 70 + (date % 5)), nullptr) << date;
        if (date + 1 < kRows) {
            const double* after = cells.PlainNumbers(0, date + 1, kRows - date - 1);
            ASSERT_NE(after, nullptr) << date;
            EXPECT_EQ(after[0], date + 1);
        }
        if (date > 0) EXPECT_NE(cells.PlainNumbers(0, 0, date), nullptr) << date;
    }
}

TEST(SheetCells, NothingIsKeptOutsideTheSheet) {
    SheetCells cells(0xFFFFFFFFu);
    EXPECT_EQ(cells.rowCount(), SheetCells::kMostRows) << "no sheet has more rows";
    EXPECT_TRUE(cells.Append(SheetCells::kMostRows - 1, SheetCells::kMostColumns - 1, Number(1)));
    EXPECT_FALSE(cells.Append(SheetCells::kMostRows, 0, Number(2)));
    EXPECT_FALSE(cells.Append(0, SheetCells::kMostColumns, Number(3)));
    cells.IndexRows();
    EXPECT_EQ(cells.size(), 1u);
    EXPECT_EQ(RowText(cells, SheetCells::kMostRows - 1), "65535:1");
    EXPECT_EQ(RowText(cells, 0), "");
}

}  // namespace
}  // namespace sdchost
