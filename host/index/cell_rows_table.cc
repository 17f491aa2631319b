#include "index/cell_rows_table.h"

#include <new>

#include <sqlite3.h>

namespace sdchost {
namespace {

constexpr const char* kTableName = "pending_cells";
// The columns in the order of the cells table's.
constexpr const char* kDeclaration = "CREATE TABLE x(id INTEGER, text TEXT, value REAL)";
enum Column {
    kId,
    kText,
    kValue
};

struct RowsTable {
    sqlite3_vtab base;  // first: SQLite sees only this
    const CellRows* rows;
};

struct RowsCursor {
    sqlite3_vtab_cursor base;  // first
    const CellRows* rows;
    size_t at;
};

int Connect(sqlite3* db, void* rows, int, const char* const*, sqlite3_vtab** table, char**) {
    const int declared = sqlite3_declare_vtab(db, kDeclaration);
    if (declared != SQLITE_OK) return declared;
    auto* made = new (std::nothrow) RowsTable{};
    if (made == nullptr) return SQLITE_NOMEM;
    made->rows = static_cast<const CellRows*>(rows);
    *table = &made->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* table) {
    delete reinterpret_cast<RowsTable*>(table);
    return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* table, sqlite3_index_info* info) {
    // Only ever read whole, in the list's order.
    const auto rows = static_cast<sqlite3_int64>(reinterpret_cast<RowsTable*>(table)->rows->size());
    info->estimatedRows = rows;
    info->estimatedCost = static_cast<double>(rows) + 1;
    return SQLITE_OK;
}

int Open(sqlite3_vtab* table, sqlite3_vtab_cursor** cursor) {
    auto* made = new (std::nothrow) RowsCursor{};
    if (made == nullptr) return SQLITE_NOMEM;
    made->rows = reinterpret_cast<RowsTable*>(table)->rows;
    *cursor = &made->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<RowsCursor*>(cursor);
    return SQLITE_OK;
}

RowsCursor& CursorOf(sqlite3_vtab_cursor* cursor) { return *reinterpret_cast<RowsCursor*>(cursor); }

int Filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
    CursorOf(cursor).at = 0;
    return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* cursor) {
    ++CursorOf(cursor).at;
    return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* cursor) {
    const RowsCursor& at = CursorOf(cursor);
    return at.at >= at.rows->size() ? 1 : 0;
}

int ColumnOf(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
    const RowsCursor& at = CursorOf(cursor);
    const CellRow& row = (*at.rows)[at.at];
    switch (column) {
    case kId: sqlite3_result_int64(context, row.key); break;
    case kText:
        // The text stays where it is until the statement has run: SQLite
        // copies it into the record.
        if (row.hasText) {
            sqlite3_result_text64(context, row.text.data(), row.text.size(), SQLITE_STATIC, SQLITE_UTF8);
        } else {
            sqlite3_result_null(context);
        }
        break;
    case kValue:
        if (row.hasValue) {
            sqlite3_result_double(context, row.value);
        } else {
            sqlite3_result_null(context);
        }
        break;
    default: sqlite3_result_null(context); break;
    }
    return SQLITE_OK;
}

int RowidOf(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
    *rowid = static_cast<sqlite3_int64>(CursorOf(cursor).at);
    return SQLITE_OK;
}

// Eponymous only (no xCreate): the table exists on the connection without a
// CREATE VIRTUAL TABLE, so the index file never names it.
constexpr sqlite3_module kRowsModule = {
    0,           // iVersion
    nullptr,     // xCreate
    Connect,     // xConnect
    BestIndex,   // xBestIndex
    Disconnect,  // xDisconnect
    nullptr,     // xDestroy
    Open,        // xOpen
    Close,       // xClose
    Filter,      // xFilter
    Next,        // xNext
    Eof,         // xEof
    ColumnOf,    // xColumn
    RowidOf,     // xRowid
    nullptr,     // xUpdate: read only
    nullptr,     // xBegin
    nullptr,     // xSync
    nullptr,     // xCommit
    nullptr,     // xRollback
    nullptr,     // xFindFunction
    nullptr,     // xRename
    nullptr,     // xSavepoint
    nullptr,     // xRelease
    nullptr,     // xRollbackTo
    nullptr,     // xShadowName
};

}  // namespace

bool ServeCellRows(Database& database, const CellRows& rows, std::string& error) {
    const void* list = &rows;
    if (sqlite3_create_module_v2(database.handle(), kTableName, &kRowsModule, const_cast<void*>(list), nullptr) ==
        SQLITE_OK) {
        return true;
    }
    error = database.ErrorText();
    return false;
}

}  // namespace sdchost
