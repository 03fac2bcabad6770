/*
 * Wraps a SQLCipher connection, its prepared statements and its transactions in owners that
 * release them on every path. Database::open sets up the connection and proves it readable before
 * handing it out. scalar, texts and run share one path: borrow a kept statement through reuse,
 * bind, step, and let the StatementLease reset it on return. SQLite's error text is passed up as
 * the unexpected value. Statements and leases must not outlive the Database they came from, and a
 * Transaction points at its Database, which must stay in place while it is open.
 */
#include "vault/database.hpp"

#include <fmt/format.h>
#include <sqlcipher/sqlite3.h>

namespace brevant::engine::vault {

namespace {

// How long SQLite keeps trying when another connection holds the lock before a call fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// SQLite leaves the handle null when it cannot allocate the connection, so there is no object to
// ask for a message.
std::string error_of(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

}  // namespace

std::expected<Database, std::string> Database::open(const std::filesystem::path& path, Mode mode,
                                                    std::optional<std::string_view> key) {
    sqlite3* raw = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so two threads must never use one
    // Database at the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == Mode::CreateNew) flags |= SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Takes ownership before the result is tested, because a failed open usually still leaves a
    // handle that has to be closed.
    Database db(raw);
    if (rc != SQLITE_OK) return std::unexpected(error_of(raw));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The key has to be set before the first read, since SQLCipher needs it to decrypt the pages.
    if (key && sqlite3_key_v2(raw, "main", key->data(), static_cast<int>(key->size())) != SQLITE_OK)
        return std::unexpected(error_of(raw));
    // Touches the first page: a wrong key or a foreign file fails here ("file is not a database").
    if (auto probe = db.scalar("SELECT count(*) FROM sqlite_master"); !probe)
        return std::unexpected(probe.error());
    return db;
}

// Each entry is allocated on its own, so the pointers a lease holds to the statement and the flag
// stay valid when the map grows or the Database is moved.
struct Database::Kept {
    Statement statement;
    bool busy = false;
};

Database::Database(sqlite3* db) : db_(db) {}

Database::Database(Database&& other) noexcept : db_(other.db_), kept_(std::move(other.kept_)) {
    other.db_ = nullptr;
}

// The present connection is closed before the other is taken over; without the self test,
// assigning an object to itself would close the connection it should keep.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = other.db_;
        kept_ = std::move(other.kept_);
        other.db_ = nullptr;
    }
    return *this;
}

Database::~Database() {
    close();
}

void Database::close() {
    kept_.clear();  // statements are finalized before their connection goes
    // close_v2 puts off the real closing while one-off statements from prepare are still
    // unfinalized, where plain close would refuse.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Looks statements up by their exact text, so the same query with other spacing is prepared and
// kept a second time.
std::expected<StatementLease, std::string> Database::reuse(std::string_view sql) {
    auto it = kept_.find(sql);
    if (it == kept_.end()) {
        auto stmt = prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        it = kept_.emplace(std::string(sql), std::make_unique<Kept>(Kept{std::move(*stmt), false}))
                 .first;
    }
    // Sharing the kept statement here would reset the outer user's rows and bindings in the middle
    // of its loop.
    if (it->second->busy) {
        // Already in use further up the stack: a statement of its own for this use.
        auto stmt = prepare(sql);
        if (!stmt) return std::unexpected(stmt.error());
        return StatementLease(std::move(*stmt));
    }
    it->second->busy = true;
    return StatementLease(&it->second->statement, &it->second->busy);
}

StatementLease::StatementLease(StatementLease&& other) noexcept
    : statement_(other.statement_), busy_(other.busy_) {
    // A one-off statement lives inside the lease, so the pointer must be aimed at the new home and
    // not at the old lease's member.
    if (other.own_) {
        own_.emplace(std::move(*other.own_));
        statement_ = &*own_;
    }
    // The emptied lease must not reset the statement or clear the flag when it is destroyed.
    other.statement_ = nullptr;
    other.busy_ = nullptr;
}

StatementLease::~StatementLease() {
    // A one-off statement has no busy flag and needs no reset, since its own destructor finalizes
    // it. A moved-from lease stops here too.
    if (!statement_ || !busy_) return;
    // The reset also ends a read that was not stepped to its end, which would otherwise keep its
    // lock. The flag is cleared last, once the statement is ready for the next user.
    statement_->reset();
    *busy_ = false;
}

std::string Database::last_error() const {
    return error_of(db_);
}

std::expected<void, std::string> Database::exec(std::string_view sql) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before it is freed; freeing null does
        // nothing.
        std::string error = message ? message : error_of(db_);
        sqlite3_free(message);
        return std::unexpected(error);
    }
    return {};
}

std::expected<Statement, std::string> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed, so no terminating zero is needed. Only the first statement of the text
    // is compiled, and what follows it is ignored; several at once have to go through exec.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK)
        return std::unexpected(error_of(db_));
    return Statement(db_, stmt);
}

// There are three outcomes besides a value: an error, an empty optional when there is no row, and
// a SqlValue holding nullptr when the row's first column is NULL.
std::expected<std::optional<SqlValue>, std::string> Database::scalar(
    std::string_view sql, const std::vector<SqlValue>& params) {
    auto lease = reuse(sql);
    if (!lease) return std::unexpected(lease.error());
    Statement* stmt = &**lease;
    if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<SqlValue>{};
    // The value is copied out before the lease ends and resets the statement, and further rows are
    // not read.
    return std::optional<SqlValue>{stmt->column(0)};
}

std::expected<std::vector<std::string>, std::string> Database::texts(
    std::string_view sql, const std::vector<SqlValue>& params) {
    auto lease = reuse(sql);
    if (!lease) return std::unexpected(lease.error());
    Statement* stmt = &**lease;
    if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
    std::vector<std::string> out;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return out;
        // A NULL column arrives as an empty string, so callers cannot tell the two apart.
        out.push_back(stmt->column_text(0));
    }
}

std::expected<void, std::string> Database::run(std::string_view sql,
                                               const std::vector<SqlValue>& params) {
    auto lease = reuse(sql);
    if (!lease) return std::unexpected(lease.error());
    Statement* stmt = &**lease;
    if (auto b = stmt->bind(params); !b) return std::unexpected(b.error());
    // Steps to the end even if rows come back, because a statement has finished its work only at
    // SQLITE_DONE.
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

std::expected<int, std::string> Database::user_version() {
    auto v = scalar("PRAGMA user_version");
    if (!v) return std::unexpected(v.error());
    // No row or a value that is not an integer counts as version 0, which is also what SQLite
    // reports for a database where none was set.
    if (!*v || !std::holds_alternative<std::int64_t>(**v)) return 0;
    return static_cast<int>(std::get<std::int64_t>(**v));
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

std::expected<void, std::string> Statement::bind(const std::vector<SqlValue>& params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite counts parameters from 1, so params[0] fills the first placeholder. Too many
        // values fail with an error; placeholders left over stay NULL on a fresh or reset
        // statement.
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(params[i])) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
            rc = sqlite3_bind_int64(stmt_, index, *n);
        } else {
            const auto& s = std::get<std::string>(params[i]);
            // SQLITE_TRANSIENT makes SQLite copy the text, so params may go away before the
            // statement is stepped.
            rc = sqlite3_bind_text(stmt_, index, s.data(), static_cast<int>(s.size()),
                                   SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) return std::unexpected(error_of(db_));
    }
    return {};
}

void Statement::reset() {
    // sqlite3_reset keeps the bindings, hence the second call, which stops old values from leaking
    // into the next use. Its return value only repeats the error of the last step, which step has
    // already reported.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::expected<bool, std::string> Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(error_of(db_));
}

SqlValue Statement::column(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_NULL:
            return nullptr;
        case SQLITE_INTEGER:
            return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
        // Floating-point numbers and blobs have no place of their own in SqlValue and come out as
        // strings.
        default:
            return column_text(index);
    }
}

std::string Statement::column_text(int index) const {
    // The pointer is fetched before the size, since fetching it may convert the value and change
    // its length. Using the size keeps zero bytes inside the data; NULL and an empty blob both
    // give a null pointer and so an empty string.
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// SQLite converts as it reads, so NULL gives 0; use column where NULL must be told apart.
std::int64_t Statement::column_int(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

std::expected<Transaction, std::string> Transaction::begin(Database& db) {
    // IMMEDIATE takes the write lock at once, so a conflict with another writer shows up here and
    // not halfway through the work. SQLite does not nest BEGIN, so a second one on the same
    // connection fails.
    if (auto r = db.exec("BEGIN IMMEDIATE"); !r) return std::unexpected(r.error());
    return Transaction(&db);
}

Transaction::~Transaction() {
    // A committed or moved-from transaction holds null and does nothing. The result is dropped
    // because a destructor has no way to report it.
    if (db_) (void)db_->exec("ROLLBACK");
}

std::expected<void, std::string> Transaction::commit() {
    auto r = db_->exec("COMMIT");
    // After a failed commit the pointer stays, so the destructor still rolls back. After a
    // successful one it is null, so commit must not be called again.
    if (r) db_ = nullptr;
    return r;
}

}  // namespace brevant::engine::vault
