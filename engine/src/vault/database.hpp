#pragma once
// A thin owner of one SQLCipher connection and its prepared statements. Values reach SQL only as
// bound parameters.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brevant::engine::vault {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

class Statement;
class StatementLease;

class Database {
  public:
    enum class Mode { OpenExisting, CreateNew };

    // Opens `path`; with a key the file is an encrypted SQLCipher database, without one an ordinary
    // SQLite file. Reads the first page so a wrong key or a file that is no database fails here,
    // before anything is written.
    static std::expected<Database, std::string> open(const std::filesystem::path& path, Mode mode,
                                                     std::optional<std::string_view> key);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    std::expected<void, std::string> exec(std::string_view sql);
    std::expected<Statement, std::string> prepare(std::string_view sql);
    // The connection's own prepared statement for `sql`, prepared on first use and kept; it is
    // reset and its bindings cleared when the lease ends. Meant for the fixed SQL texts of the
    // code (values always go in as bound parameters), so the set stays small.
    std::expected<StatementLease, std::string> reuse(std::string_view sql);

    // Runs `sql` with `params` and returns the first column of the first row, if any.
    std::expected<std::optional<SqlValue>, std::string> scalar(
        std::string_view sql, const std::vector<SqlValue>& params = {});
    std::expected<void, std::string> run(std::string_view sql,
                                         const std::vector<SqlValue>& params = {});
    // Runs `sql` with `params` and returns the first column of every row as text.
    std::expected<std::vector<std::string>, std::string> texts(
        std::string_view sql, const std::vector<SqlValue>& params = {});

    std::expected<int, std::string> user_version();
    std::string last_error() const;
    sqlite3* handle() const { return db_; }

  private:
    struct Kept;
    explicit Database(sqlite3* db);
    void close();
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Kept>, std::less<>> kept_;
};

class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    std::expected<void, std::string> bind(const std::vector<SqlValue>& params);
    // Makes the statement ready to be bound and stepped again (one prepared insert, many rows).
    void reset();
    // true while a row is available.
    std::expected<bool, std::string> step();
    SqlValue column(int index) const;
    std::string column_text(int index) const;
    std::int64_t column_int(int index) const;

  private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

class StatementLease {
  public:
    StatementLease(Statement* kept, bool* busy) : statement_(kept), busy_(busy) {}
    explicit StatementLease(Statement own) : own_(std::move(own)), statement_(&*own_) {}
    StatementLease(StatementLease&& other) noexcept;
    StatementLease(const StatementLease&) = delete;
    ~StatementLease();
    Statement* operator->() const { return statement_; }
    Statement& operator*() const { return *statement_; }

  private:
    std::optional<Statement> own_;  // a one-off statement when the kept one was in use
    Statement* statement_ = nullptr;
    bool* busy_ = nullptr;
};

// Rolls back unless committed, so an early return or a failed step leaves the file as it was.
class Transaction {
  public:
    static std::expected<Transaction, std::string> begin(Database& db);
    Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Transaction(const Transaction&) = delete;
    ~Transaction();
    std::expected<void, std::string> commit();

  private:
    explicit Transaction(Database* db) : db_(db) {}
    Database* db_;
};

}  // namespace brevant::engine::vault
