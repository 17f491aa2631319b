#include "index/sqlite_database.h"

#include <mutex>

#include <sqlite3.h>

namespace sdchost {
namespace {

// How long a connection waits for another's lock before it gives up: long
// enough for the other writer to finish the document it holds.
constexpr int kBusyTimeoutMilliseconds = 10000;

}  // namespace

Statement::Statement(Database& database, std::string_view sql) : database_(database) {
    if (sqlite3_prepare_v2(database.handle(), sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
        SQLITE_OK) {
        error_ = database.ErrorText();
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        failed_ = true;
    }
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int parameter, int64_t value) {
    sqlite3_bind_int64(statement_, parameter, value);
    return *this;
}

Statement& Statement::Bind(int parameter, double value) {
    sqlite3_bind_double(statement_, parameter, value);
    return *this;
}

Statement& Statement::Bind(int parameter, std::string_view text) {
    sqlite3_bind_text64(statement_, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Statement& Statement::BindNull(int parameter) {
    sqlite3_bind_null(statement_, parameter);
    return *this;
}

bool Statement::Step() {
    if (statement_ == nullptr) return false;
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result != SQLITE_DONE) {
        failed_ = true;
        error_ = database_.ErrorText();
    }
    return false;
}

bool Statement::Run() {
    // One that could not be prepared has not run (its error says why).
    if (statement_ == nullptr) return false;
    while (Step()) {
    }
    return !failed_;
}

void Statement::Reset() {
    if (statement_ == nullptr) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    failed_ = false;
    error_.clear();
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_, column); }
double Statement::Real(int column) const { return sqlite3_column_double(statement_, column); }

std::string_view Statement::Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (text == nullptr) return {};
    return {text, static_cast<size_t>(sqlite3_column_bytes(statement_, column))};
}

std::unique_ptr<Database> Database::Open(const std::string& path, OpenMode mode, std::string& error) {
    // SQLite counts every allocation under a mutex of its own unless told
    // not to, which costs the writer a twentieth of its time; nothing here
    // reads the counts. Said before SQLite starts, once (later it is refused
    // and nothing changes).
    static std::once_flag quiet;
    std::call_once(quiet, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    sqlite3* db = nullptr;
    const int flags = mode == OpenMode::queryOnly ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    // No URI names: a path is a path, whatever it looks like.
    if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMilliseconds);
    std::unique_ptr<Database> database(new Database(db));
    if (mode == OpenMode::queryOnly && !database->Execute("PRAGMA query_only = 1", error)) return nullptr;
    return database;
}

Database::~Database() { sqlite3_close_v2(db_); }

bool Database::Execute(std::string_view sql, std::string& error) {
    char* message = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message != nullptr ? message : ErrorText();
    sqlite3_free(message);
    return false;
}

std::string Database::ErrorText() const { return sqlite3_errmsg(db_); }
int64_t Database::Changes() const { return sqlite3_changes64(db_); }

ReadTransaction::ReadTransaction(Database& database) : database_(database) {
    if (sqlite3_get_autocommit(database.handle()) == 0) return;
    std::string ignored;
    // Deferred: the snapshot is taken at the first read. Should it fail,
    // each statement reads on its own, as without it.
    open_ = database.Execute("BEGIN", ignored);
}

ReadTransaction::~ReadTransaction() {
    if (!open_) return;
    std::string ignored;
    // A read transaction has nothing to lose: it ends however it ends.
    if (!database_.Execute("COMMIT", ignored)) database_.Execute("ROLLBACK", ignored);
}

Transaction::~Transaction() { Rollback(); }

bool Transaction::Begin(std::string& error) {
    if (!database_.Execute("BEGIN IMMEDIATE", error)) return false;
    open_ = true;
    return true;
}

StatementCache::Use StatementCache::operator()(std::string_view sql) {
    auto at = statements_.find(sql);
    if (at == statements_.end()) {
        at = statements_.emplace(std::string(sql), std::make_unique<Statement>(database_, sql)).first;
    }
    return Use(*at->second);
}

bool Transaction::Commit(std::string& error) {
    if (!open_) return true;
    if (!database_.Execute("COMMIT", error)) return false;
    open_ = false;
    return true;
}

void Transaction::Rollback() {
    if (!open_) return;
    std::string ignored;
    database_.Execute("ROLLBACK", ignored);
    open_ = false;
}

}  // namespace sdchost
