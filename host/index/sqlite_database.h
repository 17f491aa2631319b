// A thin layer over SQLite's C API: a database connection and a prepared
// statement, each closed when it goes. Values only ever reach a statement
// as bound parameters; the text of a statement is fixed in the program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sdchost {

class Database;

class Statement {
public:
    // Prepares `sql`; ok() tells whether it could be, error() why not.
    Statement(Database& database, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    [[nodiscard]] bool ok() const { return statement_ != nullptr; }
    [[nodiscard]] const std::string& error() const { return error_; }

    // Parameters count from 1, as SQLite counts them.
    Statement& Bind(int parameter, int64_t value);
    Statement& Bind(int parameter, double value);
    Statement& Bind(int parameter, std::string_view text);  // copied by SQLite
    Statement& BindNull(int parameter);

    // The next row: true while there is one; false at the end or on an
    // error (then failed() and error()).
    bool Step();
    // Runs the statement to its end; false with error() on a failure.
    bool Run();
    // For the next use with other parameters.
    void Reset();
    [[nodiscard]] bool failed() const { return failed_; }

    [[nodiscard]] bool IsNull(int column) const;
    [[nodiscard]] int64_t Int(int column) const;
    [[nodiscard]] double Real(int column) const;
    [[nodiscard]] std::string_view Text(int column) const;

private:
    Database& database_;
    sqlite3_stmt* statement_ = nullptr;
    std::string error_;
    bool failed_ = false;
};

// readWrite creates the file; queryOnly opens an existing one and refuses
// every change through the connection (a write-protected file is read as it
// is), yet may tidy away the WAL files it found when it closes.
enum class OpenMode {
    queryOnly,
    readWrite
};

class Database {
public:
    // Opens (readWrite: creating) the file; null with `error` when it cannot.
    [[nodiscard]] static std::unique_ptr<Database> Open(const std::string& path, OpenMode mode, std::string& error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs fixed statements without parameters (the schema, pragmas,
    // transactions); false with `error`.
    bool Execute(std::string_view sql, std::string& error);
    [[nodiscard]] std::string ErrorText() const;
    [[nodiscard]] int64_t Changes() const;
    [[nodiscard]] sqlite3* handle() { return db_; }

private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// Statements prepared once and reset after each use: a writer that runs the
// same few statements for every document would otherwise spend more time
// preparing them than writing a small document's cells.
class StatementCache {
public:
    explicit StatementCache(Database& database) : database_(database) {}

    // The statement, reset (its bindings cleared) when the use ends.
    class Use {
    public:
        explicit Use(Statement& statement) : statement_(statement) {}
        ~Use() { statement_.Reset(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        Statement* operator->() { return &statement_; }
        Statement& operator*() { return statement_; }

    private:
        Statement& statement_;
    };

    [[nodiscard]] Use operator()(std::string_view sql);

private:
    Database& database_;
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
};

// One read transaction over the statements of its lifetime, unless the
// connection is in a transaction already: they all see the same committed
// documents, however a writer goes on meanwhile, and the connection takes
// its locks and checks the log once instead of once a statement.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& database);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database& database_;
    bool open_ = false;
};

// A transaction that is rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& database) : database_(database) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // BEGIN IMMEDIATE: the write lock is taken now, waiting as long as the
    // busy timeout allows.
    bool Begin(std::string& error);
    bool Commit(std::string& error);
    void Rollback();
    [[nodiscard]] bool open() const { return open_; }

private:
    Database& database_;
    bool open_ = false;
};

}  // namespace sdchost
