// A sheet's cells as rows SQL can read: the writer fills a CellRows list and
// enters the whole sheet with one INSERT ... SELECT from the table
// "pending_cells", which this connection alone can see and which holds the
// list's rows while that statement runs.
//
// One statement a sheet instead of one a cell: each statement opens its
// cursors at the root of every b-tree it writes and closes them at its end,
// while one that goes on appending finds its place at the end of the cells
// table without a descent; and the statement's start and halt are paid once.
#pragma once

#include "index/index_schema.h"
#include "index/sqlite_database.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sdchost {

// One row of the cells table. `text` and `value` are absent (NULL) when
// their flags say so; the text lies where the writer keeps it until the
// statement has run.
struct CellRow {
    int64_t key = 0;
    double value = 0;
    std::string_view text;
    bool hasText = false;
    bool hasValue = false;
};

using CellRows = std::vector<CellRow>;

// Makes "pending_cells" show `rows` on this connection; `rows` must outlive
// the connection's use of the table. False with `error` when SQLite refuses.
bool ServeCellRows(Database& database, const CellRows& rows, std::string& error);

}  // namespace sdchost
