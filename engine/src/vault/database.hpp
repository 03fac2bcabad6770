#pragma once
// A thin owner of one SQLCipher connection and its prepared statements. Values reach SQL only as
// bound parameters.
#include <cstdint>
#include <expected>
#include <filesystem>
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

    // Runs `sql` with `params` and returns the first column of the first row, if any.
    std::expected<std::optional<SqlValue>, std::string> scalar(
        std::string_view sql, const std::vector<SqlValue>& params = {});
    std::expected<void, std::string> run(std::string_view sql,
                                         const std::vector<SqlValue>& params = {});

    std::expected<int, std::string> user_version();
    std::string last_error() const;
    sqlite3* handle() const { return db_; }

  private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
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
