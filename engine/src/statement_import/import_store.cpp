/*
 * Turns a bank statement into ledger transactions in two steps, and can take them back. A preview
 * reads the file, marks lines that look already booked, applies the user's rules and answers with
 * JSON rows. A commit takes such rows back from the caller, checks them afresh and books them as
 * one batch in one transaction. Every booked line leaves a key beside its transaction; the next
 * preview or commit for that account looks there to recognise repeats, and undoing a batch deletes
 * both, so the lines can be imported again.
 */
#include "statement_import/import_store.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <boost/json.hpp>
#include <charconv>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "contract/json_rows.hpp"
#include "spending/json_input.hpp"
#include "statement_import/import_lines.hpp"
#include "statement_import/rules_store.hpp"
#include "statements/detect.hpp"
#include "statements/in_parts.hpp"
#include "statements/profile_json.hpp"
#include "vault/records.hpp"

namespace brevant::engine::statement_import {

namespace json = boost::json;
using spending::as_int;
using spending::as_opt_int;
using spending::as_text;
using spending::bad_request;
using spending::Failure;
using spending::nullable;
using spending::query;
using spending::run;
using spending::SqlValue;
using spending::storage_failure;

namespace {

// A stored window outside 0 to this many days is replaced by the default, not clamped: 61 gives
// the default, not 60.
constexpr int kMaxDuplicateWindowDays = 60;
// A ledger index is built for one account at a time, so a fixed label stands for it. The entries
// and the later lookup of candidates must use the same label.
constexpr std::string_view kLedgerAccount = "account";

Failure too_large(std::string_view file) {
    // The 10 in the sentence and the 10 in the values are written by hand, while the check itself
    // uses kMaxStatementBytes; change them together.
    return bad_request(
        fmt::format("{} is larger than 10 MB. Split the statement into smaller files.", file),
        "import.too_large", {{"file", file}, {"size", 10}});
}

// A file or profile the readers refuse, answered with the reader's own code and values.
Failure refused(statements::Refusal why) {
    return bad_request(std::move(why.text), std::move(why.code), std::move(why.params));
}

// The duplicate window in days from the vault's settings, 7 when unset or not a number.
int duplicate_window(Database& db) {
    auto v = vault::find_setting(db, kDuplicateWindowKey);
    if (!v || !*v) return statements::kDefaultDuplicateWindowDays;
    int days = 0;
    const std::string& t = **v;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), days);
    // The whole text has to be a number: "7 days" leaves characters unread and gets the default,
    // as does a negative value.
    if (ec != std::errc() || end != t.data() + t.size() || days < 0 ||
        days > kMaxDuplicateWindowDays)
        return statements::kDefaultDuplicateWindowDays;
    return days;
}

// A name that is missing, not a string or only blanks is refused as no file at all. The length
// limit counts characters, not bytes, so accented names are not cut short.
Result<std::string> file_name_of(const json::object& body) {
    const auto* v = body.if_contains("FileName");
    std::string name = v && v->is_string() ? spending::trim(v->as_string()) : "";
    if (name.empty())
        return std::unexpected(bad_request("Choose a statement file.", "import.file"));
    if (spending::utf8_length(name) > kMaxFileNameChars)
        return std::unexpected(bad_request("The file name is too long.", "import.file_name"));
    return name;
}

// The file's bytes: `Content` carries text that is valid UTF-8 as it is, `ContentBase64` any
// other bytes (Windows-1252, UTF-16), so the readers see the file exactly as it was.
Result<std::string> content_of(const json::object& body, std::string_view file) {
    // When both members are present the base64 one wins; one that is not a string is passed over
    // and `Content` is tried.
    if (const auto* b64 = body.if_contains("ContentBase64"); b64 && b64->is_string()) {
        const auto& text = b64->as_string();
        // An early bound, so an oversized text is refused before a buffer is allocated for it.
        // Padding can make the estimate exceed the real size by at most two bytes, which the extra
        // 3 allows for; the exact check follows the decoding.
        if (text.size() / 4 * 3 > statements::kMaxStatementBytes + 3)
            return std::unexpected(too_large(file));
        // Integer division drops a last incomplete group, so three more bytes make up for it: 10
        // characters give 10 / 4 * 3 + 3 = 9 bytes, and can decode to no more than 7.
        std::string bytes(text.size() / 4 * 3 + 3, '\0');
        std::size_t len = 0;
        // Line breaks and blanks inside the text are skipped. With no end pointer passed, any
        // unread remainder counts as an error, so a text that breaks off into other characters is
        // refused instead of being cut there.
        if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                              text.data(), text.size(), "\r\n ", &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0)
            return std::unexpected(
                bad_request("The file's content could not be read.", "import.content"));
        bytes.resize(len);
        if (bytes.size() > statements::kMaxStatementBytes) return std::unexpected(too_large(file));
        return bytes;
    }
    const auto* v = body.if_contains("Content");
    // Only a missing or non-string member is refused here. An empty string passes, as do zero
    // decoded bytes, and preview_statement turns both away afterwards.
    if (!v || !v->is_string())
        return std::unexpected(bad_request("The file is empty.", "import.empty"));
    if (v->as_string().size() > statements::kMaxStatementBytes)
        return std::unexpected(too_large(file));
    return std::string(v->as_string());
}

// SQLite reads a negative cache size as KiB and a positive one as pages, so this is 131072 KiB
// whatever the page size.
constexpr std::string_view kImportCacheSize = "PRAGMA cache_size = -131072";  // 128 MiB

class ImportCache {
  public:
    explicit ImportCache(Database& db) : db_(db) {
        // If the present size cannot be read, the cache is left alone, since there would be
        // nothing to go back to.
        auto v = db.scalar("PRAGMA cache_size");
        if (v && *v) previous_ = as_int(**v);
        if (previous_) (void)db_.exec(kImportCacheSize);
    }
    ~ImportCache() {
        // The former value is written back with its sign, which keeps its meaning as pages or KiB.
        if (previous_) (void)db_.exec(fmt::format("PRAGMA cache_size = {}", *previous_));
    }
    // A copy would restore the old size a second time, and possibly while the import is still
    // running.
    ImportCache(const ImportCache&) = delete;
    ImportCache& operator=(const ImportCache&) = delete;

  private:
    Database& db_;
    // Empty means the size was never changed, so the destructor has nothing to do.
    std::optional<std::int64_t> previous_;
};

// Kind 1 is for expenses and 2 for income, matched against the sign of a line's amount. The
// preview does not suggest an archived category, while a commit looks only at existence and kind.
struct CategoryInfo {
    int kind = 0;
    bool archived = false;
};

// Loads all categories once, so checking a row is a map lookup without a query. The worker threads
// share the finished map and only read it.
Result<std::unordered_map<std::int64_t, CategoryInfo>> category_infos(Database& db) {
    auto rows = query(db, 3, "SELECT Id, Kind, Archived FROM spending_category");
    if (!rows) return std::unexpected(rows.error());
    std::unordered_map<std::int64_t, CategoryInfo> out;
    for (const auto& r : *rows)
        out[as_int(r[0])] = {static_cast<int>(as_int(r[1])), as_int(r[2]) != 0};
    return out;
}

// Keys of the lines already imported into the account, with the transaction each became.
Result<std::unordered_map<std::string, std::int64_t>> imported_keys(Database& db,
                                                                    std::int64_t account) {
    // The account is taken from the batch. Undoing a batch deletes its key rows, so its lines no
    // longer turn up here and can be imported again.
    auto st = db.prepare(
        "SELECT r.LineKey, r.TxnId FROM spending_import_batch b "
        "JOIN spending_import_row r ON r.BatchId = b.Id WHERE b.AccountId = ?");
    if (!st) return std::unexpected(storage_failure(st.error()));
    if (auto b = st->bind({account}); !b) return std::unexpected(storage_failure(b.error()));
    std::unordered_map<std::string, std::int64_t> out;
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(storage_failure(more.error()));
        if (!*more) break;
        // Should a key occur twice, emplace keeps the transaction that was read first.
        out.emplace(st->column_text(0), st->column_int(1));
    }
    return out;
}

// The account's booked transactions between two days, signed as a statement shows them. Read
// straight from the statement: a year of a busy account is tens of thousands of rows.
Result<statements::LedgerIndex> ledger_index(Database& db, std::int64_t account, Day from, Day to) {
    // A transaction counts for the account on either side, as its own or as the target. The left
    // join keeps transactions that were entered by hand and so have no import row or bank id.
    auto st = db.prepare(R"sql(
SELECT t.Id, t.Kind, t.AccountId, t.Amount, t.TargetAmount, t.OccurredOn, t.Payee, r.BankId
FROM spending_txn t LEFT JOIN spending_import_row r ON r.TxnId = t.Id
WHERE t.Voided = 0 AND t.Status = 1 AND (t.AccountId = ?1 OR t.TargetAccountId = ?1)
  AND t.OccurredOn BETWEEN ?2 AND ?3)sql");
    if (!st) return std::unexpected(storage_failure(st.error()));
    if (auto b = st->bind({account, spending::format_day(from), spending::format_day(to)}); !b)
        return std::unexpected(storage_failure(b.error()));
    std::vector<statements::LedgerEntry> entries;
    for (;;) {
        auto more = st->step();
        if (!more) return std::unexpected(storage_failure(more.error()));
        if (!*more) break;
        auto day = spending::parse_day(st->column_text(5));
        // An entry whose date cannot be read is left out of the matching; it does not fail the
        // preview.
        if (!day) continue;
        const auto kind = st->column_int(1);
        Units amount = st->column_int(3);
        // The ledger keeps amounts unsigned, so the sign comes from the kind and the side. A kind
        // 3 entry of 100 with a target amount of 92 is -100 for its own account and +92 for the
        // target; without a target amount the target gets +100. Kind 1 is negated, and other kinds
        // stay positive.
        if (kind == 1 || (kind == 3 && st->column_int(2) == account)) {
            amount = -amount;
        } else if (kind == 3) {
            amount = as_opt_int(st->column(4)).value_or(amount);
        }
        entries.push_back({st->column_int(0), std::string(kLedgerAccount),
                           std::chrono::year_month_day(*day), statement_from_units(amount),
                           st->column_text(6), st->column_text(7)});
    }
    return statements::LedgerIndex(std::move(entries));
}

// Takes out active rules that have a problem, because a failed compile would fail the whole
// preview. Inactive rules are passed on unchecked.
std::vector<statements::Rule> usable_rules(std::vector<statements::Rule> rules) {
    std::erase_if(rules, [](const statements::Rule& r) {
        return r.active && statements::rule_problem(r).has_value();
    });
    return rules;
}

// No stored profile, a failed query, broken JSON and a profile the reader refuses all give the
// same empty result. The preview can then fall back to guessing, so a bad stored profile does not
// block the import.
std::optional<statements::DelimitedProfile> stored_delimited(Database& db, std::int64_t account) {
    auto v =
        db.scalar("SELECT Profile FROM spending_import_profile WHERE AccountId = ?", {account});
    if (!v || !*v) return std::nullopt;
    boost::system::error_code ec;
    auto parsed = json::parse(as_text(**v), ec);
    if (ec) return std::nullopt;
    auto profile = statements::profile_from_json(parsed);
    if (!profile) return std::nullopt;
    return *profile;
}

// The reverse of format_name, by exact comparison. A format added to the enum must be added to
// this list too, or commits that name it are refused as unknown.
std::optional<statements::StatementFormat> format_from_name(std::string_view name) {
    using F = statements::StatementFormat;
    for (F f : {F::Delimited, F::Ofx, F::Qfx, F::Qif, F::Camt053, F::Mt940})
        if (statements::format_name(f) == name) return f;
    return std::nullopt;
}

// Callers pass the row's number counted from 1. It goes into the sentence and into the values, so
// a translated message can show it as well.
Failure row_problem(std::size_t row, std::string_view what, std::string code) {
    return bad_request(fmt::format("Row {}: {}", row, what), std::move(code),
                       {{"row", static_cast<std::int64_t>(row)}});
}

// One row of a commit body, checked.
struct CommitRow {
    ImportLine line;
    // Empty books the line without a category.
    std::optional<std::int64_t> category_id;
    bool include = true;
    // Only counted when the row is left out; an included row is judged by its key instead.
    bool flagged_duplicate = false;
};

// Touches nothing but its arguments and the shared read-only map, so several threads can run it at
// once. The first problem found ends the check of the row.
Result<CommitRow> read_commit_row(
    const json::value& v, std::size_t n,
    const std::unordered_map<std::int64_t, CategoryInfo>& categories) {
    if (!v.is_object()) return std::unexpected(row_problem(n, "not a row.", "import.row"));
    const auto& o = v.as_object();
    CommitRow row;
    const auto* date = o.if_contains("OccurredOn");
    std::optional<Day> day;
    // Ten characters are enough for the day, so a value with a time behind it, such as
    // 2024-03-05T10:00:00, is read as 2024-03-05.
    if (date && date->is_string())
        day = spending::parse_day(std::string_view(date->as_string()).substr(0, 10));
    if (!day) return std::unexpected(row_problem(n, "the date is not valid.", "import.row_date"));
    row.line.day = *day;
    const auto* amount = o.if_contains("Amount");
    auto units = amount ? spending::money_from_json(*amount) : std::nullopt;
    // The sign decides between expense and income, and zero has neither.
    if (!units || *units == 0)
        return std::unexpected(
            row_problem(n, "the amount is not a number other than zero.", "import.row_amount"));
    row.line.amount = *units;
    // A member that is missing or not a string counts as empty, and a text that is too long is cut
    // without an error. The cut falls between characters, so the stored text stays valid UTF-8.
    auto text = [&](const char* name, std::size_t max) -> std::string {
        const auto* t = o.if_contains(name);
        return t && t->is_string() ? cut_utf8(spending::trim(t->as_string()), max) : "";
    };
    row.line.payee = text("Payee", spending::kMaxPayeeChars);
    row.line.memo = text("Memo", spending::kMaxMemoChars);
    row.line.bank_id = text("BankId", kMaxBankIdChars);
    auto flag = [&](const char* name, bool fallback) {
        const auto* f = o.if_contains(name);
        return f && f->is_bool() ? f->as_bool() : fallback;
    };
    row.include = flag("Include", true);
    // These are the names the preview writes. It leaves them out for lines without a mark, which
    // reads as false here.
    row.flagged_duplicate = flag("Duplicate", false) || flag("PossibleDuplicate", false);
    auto category = spending::int_member(o, "CategoryId");
    if (!category)
        return std::unexpected(
            row_problem(n, "the category is not valid.", "import.row_category_invalid"));
    // Null, zero or a negative id means no category. For a row that is left out the category is
    // not looked up, so a stale one there cannot stop the import.
    if (*category && **category > 0 && row.include) {
        auto it = categories.find(**category);
        // An amount of -12.50 needs a category of kind 1 and +12.50 one of kind 2; a refund put
        // under an expense category is therefore refused.
        const int kind = row.line.amount < 0 ? 1 : 2;
        if (it == categories.end())
            return std::unexpected(
                row_problem(n, "the category does not exist.", "import.row_category"));
        if (it->second.kind != kind)
            return std::unexpected(
                kind == 1
                    ? row_problem(n, "choose an expense category.", "import.row_expense_category")
                    : row_problem(n, "choose an income category.", "import.row_income_category"));
        row.category_id = **category;
    }
    return row;
}

// Booked rows go in as multi-row inserts with their ids given: one statement's fixed work (the
// id sequence, constraint set-up) is shared by many rows.
constexpr std::size_t kRowsPerInsert = 256;
// The order of these columns is the order in which commit_statement appends its values; change
// both together.
constexpr std::string_view kInsertTxnHead =
    "INSERT INTO spending_txn (Id, Kind, AccountId, CategoryId, Amount, AmountBase, OccurredOn, "
    "Payee, Memo, Status, Voided, Created) VALUES ";
// Ten values are bound per row, while Status 1 and Voided 0 are fixed in the text. A full
// statement thus binds 2560 values, which matters when raising the rows per insert, as SQLite
// limits the parameters of one statement.
constexpr std::string_view kInsertTxnRow = "(?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, ?)";
constexpr std::string_view kInsertKeyHead =
    "INSERT INTO spending_import_row (TxnId, BatchId, AccountId, LineKey, BankId) VALUES ";
// TxnId carries the same id as the transaction's own row, which is why ids are assigned before the
// insert.
constexpr std::string_view kInsertKeyRow = "(?, ?, ?, ?, ?)";

// Rows below this many are handled on the request's own thread; above it a few threads share them.
constexpr std::size_t kRowsPerThread = 20'000;
// Room for one preview row's names and marks besides its texts.
constexpr std::size_t kBytesPerPreviewRow = 320;

// A line that passed the currency conversion and waits to be written. The index leads back to the
// texts and the key, which are not copied here.
struct Booking {
    std::size_t row = 0;  // index into the commit's rows
    Units amount = 0;     // unsigned, as the ledger keeps it
    // The amount in the base currency, at the rate of the line's own day.
    Units base = 0;
};

// The id the ledger would give its next transaction: past both the largest one there and the
// largest one ever handed out, as its own numbering does.
Result<std::int64_t> next_txn_id(Database& db) {
    // With a largest id of 40 but a sequence at 55, after later transactions were deleted, the
    // next id is 56. The sequence has no row before the first insert, and SQLite's two-argument
    // max gives null if either side is null, so both sides fall back to 0.
    auto v = db.scalar(
        "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'spending_txn'), 0), "
        "coalesce((SELECT max(Id) FROM spending_txn), 0)) + 1");
    if (!v) return std::unexpected(storage_failure(v.error()));
    return *v ? as_int(**v) : 1;
}

// Writes one multi-row insert. The values must hold exactly the placeholders of one row times the
// number of rows, row after row; 600 bookings arrive as calls of 256, 256 and 88 rows.
Result<void> insert_rows(Database& db, std::string_view head, std::string_view one_row,
                         std::size_t rows, const std::vector<SqlValue>& values) {
    std::string sql(head);
    sql.reserve(head.size() + rows * (one_row.size() + 1));
    for (std::size_t i = 0; i < rows; ++i) {
        if (i) sql += ',';
        sql += one_row;
    }
    // Only the full size is kept prepared; the last, shorter statement of a commit is its own.
    std::optional<vault::StatementLease> st;
    // The text differs with the number of rows, so keeping each odd size would fill the store of
    // prepared statements with ones that are rarely needed again.
    if (rows == kRowsPerInsert) {
        auto kept = db.reuse(sql);
        if (!kept) return std::unexpected(storage_failure(kept.error()));
        st.emplace(std::move(*kept));
    } else {
        auto own = db.prepare(sql);
        if (!own) return std::unexpected(storage_failure(own.error()));
        st.emplace(std::move(*own));
    }
    (*st)->reset();
    // SQLite refuses new values on a statement that was stepped and not reset, so the reset has to
    // come before this when a kept statement is used again.
    if (auto b = (*st)->bind(values); !b) return std::unexpected(storage_failure(b.error()));
    // An insert returns no rows, so a single step carries out all of it.
    if (auto r = (*st)->step(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

}  // namespace

// Answers JSON null when nothing usable is stored. The account id is added here because the stored
// JSON is written without it.
Result<json::value> stored_profile(Database& db, std::int64_t account_id) {
    auto profile = stored_delimited(db, account_id);
    if (!profile) return json::value(nullptr);
    auto o = statements::profile_to_json(*profile);
    o["AccountId"] = account_id;
    return json::value(std::move(o));
}

// Works in a fixed order: read and parse the file, drop empty amounts, load what the rows are
// compared with, build lines and keys, then write the rows as JSON in parallel. It books nothing;
// the caller sends back the rows it wants.
Result<std::string> preview_statement(Database& db, const json::object& body) {
    auto account_id = spending::int_member(body, "AccountId");
    if (!account_id) return std::unexpected(account_id.error());
    auto account =
        spending::booking_account(db, *account_id, "Choose an account", "spending.account");
    if (!account) return std::unexpected(account.error());
    auto file = file_name_of(body);
    if (!file) return std::unexpected(file.error());
    auto bytes = content_of(body, *file);
    if (!bytes) return std::unexpected(bytes.error());
    // Covers an empty text as well as base64 that decodes to nothing.
    if (bytes->empty()) return std::unexpected(bad_request("The file is empty.", "import.empty"));

    auto format = statements::detect_format(*file, *bytes);
    if (!format)
        return std::unexpected(
            bad_request(fmt::format("{} is not a bank statement the engine can read.", *file),
                        "import.unknown_format", {{"file", *file}}));
    statements::StatementOptions options;
    if (*format == statements::StatementFormat::Delimited) {
        const auto* given = body.if_contains("Profile");
        // The caller's profile comes first, then the one kept from the account's last import, then
        // a guess from the bytes. A bad profile from the caller is an error, not a reason to fall
        // back, so the user learns that the choice did not take effect.
        if (given && !given->is_null()) {
            auto profile = statements::profile_from_json(*given);
            if (!profile) return std::unexpected(refused(std::move(profile.error())));
            options.profile = *profile;
        } else if (auto kept = stored_delimited(db, account->id)) {
            options.profile = *kept;
        } else {
            options.profile = statements::guess_profile(*bytes);
        }
    }
    auto parsed = statements::parse_statement(*file, *bytes, options);
    if (!parsed) return std::unexpected(refused(std::move(parsed.error())));

    auto categories = category_infos(db);
    if (!categories) return std::unexpected(categories.error());
    auto stored_rules = load_rules(db);
    if (!stored_rules) return std::unexpected(stored_rules.error());
    auto rules = statements::RuleSet::compile(usable_rules(std::move(*stored_rules)));
    if (!rules) return std::unexpected(storage_failure(rules.error()));
    auto keys_done = imported_keys(db, account->id);
    if (!keys_done) return std::unexpected(keys_done.error());

    const int window = duplicate_window(db);
    // Rows and problems are references into the parsed statement, so erasing and adding below
    // changes that statement itself.
    std::vector<statements::StatementRow>& rows = parsed->rows;
    std::size_t skipped = parsed->rows_skipped;
    std::vector<statements::LineProblem>& problems = parsed->problems;
    // The test is made in ledger units, so an amount such as 0.00004, which rounds to zero at four
    // decimals, goes as well. A commit would refuse such a row.
    std::erase_if(rows, [&](const statements::StatementRow& r) {
        if (units_from_statement(r.amount) != 0) return false;
        ++skipped;
        // The list of problems is capped, but the skipped count above is not, so the count can
        // exceed the number of reasons shown.
        if (problems.size() < statements::kMaxProblemsKept)
            problems.emplace_back(r.line, "the amount is zero, so there is nothing to book",
                                  "import.skip.zero_amount");
        return true;
    });
    // Stays empty only when no rows are left. The row writer then has nothing to loop over, so it
    // never reads through the empty optional.
    std::optional<statements::LedgerIndex> index;
    if (!rows.empty()) {
        // Files may run forwards or backwards in time, so the range is searched, not taken from
        // the ends. Rows from 3 to 28 March 2025 with a window of 7 days load the ledger from 24
        // February to 4 April.
        auto [lo, hi] = std::minmax_element(
            rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.booked_on < b.booked_on; });
        const auto from = Day(lo->booked_on) - std::chrono::days(window);
        const auto to = Day(hi->booked_on) + std::chrono::days(window);
        auto built = ledger_index(db, account->id, from, to);
        if (!built) return std::unexpected(built.error());
        index.emplace(std::move(*built));
    }

    // Each row stands alone (its ledger line, duplicates, rules, its text) and the rows are
    // shared among a few threads; only the keys count equal lines in file order.
    const auto to_line = [](statements::StatementRow& r) {
        // The memo moves over; the payee stays with the row, which duplicate matching reads.
        cut_utf8_in_place(r.memo, spending::kMaxMemoChars);
        // This empties the row's memo, so it may run only once per row, and later steps must take
        // the memo from the line.
        return ImportLine{r.bank_id.substr(0, kMaxBankIdChars), Day(r.booked_on),
                          units_from_statement(r.amount),
                          cut_utf8(r.payee, spending::kMaxPayeeChars), std::move(r.memo)};
    };
    const std::size_t parts = statements::parts_for(rows.size(), kRowsPerThread);
    // Sized in full before the threads start: each writes only the slots of its own range, so no
    // lock is needed and file order is kept.
    std::vector<ImportLine> lines(rows.size());
    statements::in_parts(rows.size(), parts, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) lines[i] = to_line(rows[i]);
    });
    // Needs every line filled in first, and runs as one pass because a key depends on the equal
    // lines before it.
    const auto keys =
        line_keys(lines.size(), [&](std::size_t i) -> const ImportLine& { return lines[i]; });
    // Writes the rows of one range into that part's own output. It changes only its own rows and
    // reads the shared keys, categories and index; each call makes its own matcher over the shared
    // compiled rules.
    const auto write_rows = [&](std::size_t from, std::size_t to, contract::JsonRows& out) {
        statements::RuleMatcher matcher(*rules);
        for (std::size_t i = from; i < to; ++i) {
            auto& r = rows[i];
            const ImportLine& line = lines[i];
            const std::string& key = keys[i];
            DuplicateInfo dup;
            // A known key settles the matter, and the search for similar ledger entries is
            // skipped. Otherwise the first candidate decides the mark.
            if (auto hit = keys_done->find(key); hit != keys_done->end()) {
                dup = {DuplicateMark::Imported, hit->second, 0};
            } else if (index->size() > 0) {
                // Matched as the ledger would hold it: rounded to its four decimals.
                r.amount = statement_from_units(line.amount);
                auto candidates = index->candidates(r, kLedgerAccount, window);
                if (!candidates.empty()) dup = from_candidate(candidates.front());
            }
            std::optional<std::int64_t> category;
            std::optional<std::int64_t> rule_id;
            std::string payee = line.payee;
            // Rules see the bank's payee as it came, not one already replaced by a rule.
            if (auto hit = matcher.first_match(line.payee, line.memo)) {
                rule_id = hit->rule_id;
                const int kind = line.amount < 0 ? 1 : 2;
                if (hit->category_id) {
                    auto c = categories->find(*hit->category_id);
                    // A category that is gone, archived or of the wrong kind is dropped, but the
                    // match still counts: a rule with an income category that hits a -12.50 line
                    // gives its RuleId and its payee, with a null CategoryId.
                    if (c != categories->end() && c->second.kind == kind && !c->second.archived)
                        category = hit->category_id;
                }
                if (hit->payee) payee = cut_utf8(*hit->payee, spending::kMaxPayeeChars);
            }
            // An earlier import or an equal bank id counts as a duplicate outright; a mere
            // likeness is reported as possible.
            const bool certain =
                dup.mark == DuplicateMark::Imported || dup.mark == DuplicateMark::SameBankId;
            out.begin_row();
            out.integer("Line", static_cast<std::int64_t>(r.line));
            out.text("OccurredOn", spending::format_day(line.day));
            out.amount("Amount", statement_from_units(line.amount).micros());
            out.text_or_null("Payee", payee);
            out.text_or_null("Memo", line.memo);
            out.text_or_null("BankId", line.bank_id);
            out.integer_or_null("CategoryId", category);
            out.integer_or_null("RuleId", rule_id);
            // Any mark leaves the row unticked, even a possible one, so the user has to choose it.
            // The commit still checks the keys of rows that were ticked.
            out.boolean("Include", dup.mark == DuplicateMark::None);
            // Most lines are no duplicate: their marks are left out, which reads as none.
            if (dup.mark != DuplicateMark::None) {
                out.boolean("Duplicate", certain);
                out.boolean("PossibleDuplicate", dup.mark == DuplicateMark::Possible);
                out.text("DuplicateCode", duplicate_code(dup.mark));
                out.text("DuplicateReason", duplicate_text(dup));
                // An id of 0 means no ledger entry is known, and is shown as null.
                out.integer_or_null("DuplicateOf",
                                    dup.ledger_id ? std::optional(dup.ledger_id) : std::nullopt);
                out.integer("DaysApart", dup.days_apart);
            }
            out.end_row();
        }
    };
    // The 1 makes up for the division rounding down. For 50,000 rows in two parts each piece
    // reserves 25,001 * 320 = 8,000,320 bytes.
    const std::size_t piece_bytes = (rows.size() / parts + 1) * kBytesPerPreviewRow;
    std::vector<contract::JsonRows> pieces;
    pieces.reserve(parts);
    // The first piece has room for all, so the others join it without moving it.
    pieces.push_back(contract::JsonRows::member_of_object("Rows", piece_bytes * parts));
    for (std::size_t k = 1; k < parts; ++k) pieces.emplace_back(piece_bytes);
    // The part number picks the piece, so this must use the same number of parts the pieces were
    // made for. Joining them by that number restores file order, whichever thread ends first.
    statements::in_parts(rows.size(), parts, [&](std::size_t k, std::size_t from, std::size_t to) {
        write_rows(from, to, pieces[k]);
    });
    contract::JsonRows out = contract::JsonRows::join(std::move(pieces));

    // What the file says about itself, so the screen can warn when it names another currency
    // than the account's or the statements of several accounts.
    std::set<std::string> currencies, accounts;
    for (const auto& r : rows) {
        // Upper case first, so "eur" and "EUR" do not look like two currencies. Account names are
        // compared as written.
        if (!r.currency.empty()) currencies.insert(statements::ascii_upper(r.currency));
        if (!r.account.empty()) accounts.insert(r.account);
    }
    json::array file_currencies, file_accounts;
    for (const auto& c : currencies) file_currencies.push_back(json::value(c));
    for (const auto& a : accounts) file_accounts.push_back(json::value(a));

    json::array headers;
    for (const auto& h : parsed->headers) headers.push_back(json::value(h));
    // The English sentences, and beside them in the same order their codes and values, which
    // the screen shows in the user's language.
    json::array skipped_reasons, skipped_problems;
    // The sentence is built first because the code and values are moved out right after; the
    // problems are used up after this loop.
    for (auto& p : problems) {
        skipped_reasons.push_back(json::value(statements::problem_text(p)));
        json::object coded{{"Line", static_cast<std::int64_t>(p.line)},
                           {"Code", std::move(p.code)},
                           {"Params", std::move(p.params)}};
        skipped_problems.push_back(std::move(coded));
    }
    json::object answer{
        {"FileName", *file},
        {"Format", statements::format_name(parsed->format)},
        {"Headers", std::move(headers)},
        {"Profile", nullptr},
        {"RowsSkipped", static_cast<std::int64_t>(skipped)},
        {"SkippedReasons", std::move(skipped_reasons)},
        {"SkippedProblems", std::move(skipped_problems)},
        {"Currency", account->currency},
        {"FileCurrencies", std::move(file_currencies)},
        {"FileAccounts", std::move(file_accounts)},
        {"DuplicateWindowDays", window},
    };
    // Returns the profile that was really used, given, stored or guessed, so the screen can show
    // it and send it with the commit.
    if (parsed->format == statements::StatementFormat::Delimited) {
        auto profile = statements::profile_to_json(options.profile);
        profile["AccountId"] = account->id;
        answer["Profile"] = std::move(profile);
    }
    // The rows are already JSON text under "Rows"; the remaining members are serialized separately
    // and added to the same object, which avoids building a JSON tree for every row.
    return std::move(out).finish_object(json::serialize(answer));
}

// Books the rows in the body, without reading the statement file again, so edits made after the
// preview count. All checks of the body come before the transaction begins, and commit is called
// only at the very end, so an early return leaves nothing committed.
Result<CommitResult> commit_statement(Database& db, const json::object& body) {
    auto account_id = spending::int_member(body, "AccountId");
    if (!account_id) return std::unexpected(account_id.error());
    auto account =
        spending::booking_account(db, *account_id, "Choose an account", "spending.account");
    if (!account) return std::unexpected(account.error());
    auto file = file_name_of(body);
    if (!file) return std::unexpected(file.error());
    const auto* format_v = body.if_contains("Format");
    auto format =
        format_v && format_v->is_string() ? format_from_name(format_v->as_string()) : std::nullopt;
    if (!format)
        return std::unexpected(bad_request("The statement format is not known.", "import.format"));
    std::optional<statements::DelimitedProfile> profile;
    // A profile sent with any other format is ignored and not stored.
    if (const auto* p = body.if_contains("Profile");
        p && !p->is_null() && *format == statements::StatementFormat::Delimited) {
        auto read = statements::profile_from_json(*p);
        if (!read) return std::unexpected(refused(std::move(read.error())));
        profile = *read;
    }
    const auto* rows_v = body.if_contains("Rows");
    if (!rows_v || !rows_v->is_array() || rows_v->as_array().empty())
        return std::unexpected(bad_request("There are no rows to import.", "import.no_rows"));
    const auto& rows_in = rows_v->as_array();
    if (rows_in.size() > kMaxCommitRows)
        return std::unexpected(
            bad_request("The statement has too many rows for one import.", "import.too_many_rows"));

    auto categories = category_infos(db);
    if (!categories) return std::unexpected(categories.error());
    // Each row is checked on its own, so a few threads share them; the first bad row in file
    // order is the one reported, as a single pass would.
    std::vector<CommitRow> rows(rows_in.size());
    {
        const std::size_t parts = statements::parts_for(rows_in.size(), kRowsPerThread);
        // One slot per part, and a part stops at its first bad row. The ranges follow file order,
        // so the first filled slot holds the earliest bad row of the file.
        std::vector<std::optional<Failure>> problems(parts);
        const auto check = [&](std::size_t k, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                auto row = read_commit_row(rows_in[i], i + 1, *categories);
                if (!row) {
                    problems[k] = std::move(row.error());
                    return;
                }
                rows[i] = std::move(*row);
            }
        };
        statements::in_parts(rows_in.size(), parts, check);
        for (auto& p : problems)
            if (p) return std::unexpected(std::move(*p));
    }

    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    // Read inside the transaction, so the check for duplicates and the inserts rest on the same
    // state of the ledger.
    auto done = imported_keys(db, account->id);
    if (!done) return std::unexpected(done.error());

    // Which rows become transactions: included ones whose line was not imported before (the
    // same key again in this file counts as imported too).
    auto row_keys =
        line_keys(rows.size(), [&](std::size_t i) -> const ImportLine& { return rows[i].line; });
    std::vector<bool> book(rows.size(), false);
    std::int64_t duplicates = 0, imported = 0;
    // Holds views into row_keys, so those strings must not be moved or changed while the set is in
    // use. It is cleared before the keys are moved into the insert values.
    std::unordered_set<std::string_view> in_file;
    in_file.reserve(rows.size());
    // The budgets the expenses book into: a category and a month.
    std::set<std::pair<std::int64_t, std::chrono::year_month>> touched;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row left out without a mark is in neither count, so the two need not add up to the
        // total. Of 10 rows with two marked ones left out, one unmarked one left out and one with
        // a known key, 6 are imported and 3 are duplicates.
        if (!rows[i].include) {
            if (rows[i].flagged_duplicate) ++duplicates;
            continue;
        }
        // The insert into the set also does the test: it reports false when an earlier row of this
        // commit has the same key.
        if (done->contains(row_keys[i]) || !in_file.insert(row_keys[i]).second) {
            ++duplicates;
            continue;
        }
        book[i] = true;
        ++imported;
        // Income and lines without a category use up no budget.
        if (rows[i].line.amount < 0 && rows[i].category_id) {
            const std::chrono::year_month_day ymd(rows[i].line.day);
            touched.emplace(*rows[i].category_id, ymd.year() / ymd.month());
        }
    }
    in_file.clear();
    std::vector<spending::BudgetKey> budgets;
    for (const auto& [category, month] : touched)
        budgets.push_back({category, spending::format_month(month)});
    // Must be read before the inserts, since the alerts at the end compare the use after the
    // import with this.
    auto before = spending::budget_use(db, budgets);
    if (!before) return std::unexpected(before.error());

    // A statement's rows touch every index of the ledger: a larger page cache for the commit
    // keeps them in memory, and the connection's own size comes back afterwards.
    ImportCache cache(db);
    // One timestamp serves the batch and all its transactions.
    const std::string created = spending::now_utc();
    // The batch goes in first because the key rows carry its id. It is recorded even when every
    // line was a duplicate and nothing is booked.
    if (auto r = run(db,
                     "INSERT INTO spending_import_batch (CreatedUtc, FileName, Format, AccountId, "
                     "RowsImported, RowsDuplicate, RowsTotal) VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {created, *file, std::string(statements::format_name(*format)), account->id,
                      imported, duplicates, static_cast<std::int64_t>(rows.size())});
        !r)
        return std::unexpected(r.error());
    // Has to follow the batch insert directly, as any other insert would change the last id.
    auto batch = spending::last_insert_id(db);
    if (!batch) return std::unexpected(batch.error());

    // Amounts in the base currency first, so a row that cannot be booked stops the commit
    // before anything is written.
    std::map<Day, spending::Decimal> rates;
    std::vector<Booking> bookings;
    bookings.reserve(static_cast<std::size_t>(imported));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!book[i]) continue;
        const auto& line = rows[i].line;
        auto rate = rates.find(line.day);
        if (rate == rates.end()) {
            auto r = spending::usd_rate(db, account->currency, line.day);
            if (!r) return std::unexpected(r.error());
            rate = rates.emplace(line.day, *r).first;
        }
        const Units amount = line.amount < 0 ? -line.amount : line.amount;
        // The product can be too large for the ledger even if the amount alone is not; the row is
        // then named by its position in the body, counted from 1.
        auto base = spending::multiply(amount, rate->second);
        if (!base)
            return std::unexpected(
                row_problem(i + 1, "the amount is too large.", "spending.too_large"));
        bookings.push_back({i, amount, *base});
    }
    auto first_id = next_txn_id(db);
    if (!first_id) return std::unexpected(first_id.error());
    std::vector<SqlValue> txn_values, key_values;
    // Writes transactions and keys in blocks of up to 256. The vectors are cleared, not made anew,
    // so each full block reuses their memory.
    for (std::size_t start = 0; start < bookings.size(); start += kRowsPerInsert) {
        const std::size_t n = std::min(kRowsPerInsert, bookings.size() - start);
        txn_values.clear();
        key_values.clear();
        for (std::size_t j = start; j < start + n; ++j) {
            const auto& b = bookings[j];
            // The row's texts move into the values: nothing reads the rows after this.
            auto& row = rows[b.row];
            // Numbered through all blocks: with a first id of 101, the booking at index 300 gets
            // 401. Both tables use this id, so no ids have to be read back.
            const std::int64_t id = *first_id + static_cast<std::int64_t>(j);
            const auto text_or_null = [](std::string& t) {
                return t.empty() ? SqlValue(nullptr) : SqlValue(std::move(t));
            };
            txn_values.emplace_back(id);
            // The booking's amount has lost its sign, so the kind is taken from the line.
            txn_values.emplace_back(std::int64_t{row.line.amount < 0 ? 1 : 2});
            txn_values.emplace_back(account->id);
            txn_values.push_back(nullable(row.category_id));
            txn_values.emplace_back(b.amount);
            txn_values.emplace_back(b.base);
            txn_values.emplace_back(spending::format_day(row.line.day));
            txn_values.push_back(text_or_null(row.line.payee));
            txn_values.push_back(text_or_null(row.line.memo));
            txn_values.emplace_back(created);
            key_values.emplace_back(id);
            key_values.emplace_back(*batch);
            key_values.emplace_back(account->id);
            // Leaves the key in row_keys empty, so nothing after this may look keys up there.
            key_values.emplace_back(std::move(row_keys[b.row]));
            key_values.push_back(text_or_null(row.line.bank_id));
        }
        // Transactions before keys, so a key row never names a transaction that is not there yet.
        if (auto r = insert_rows(db, kInsertTxnHead, kInsertTxnRow, n, txn_values); !r)
            return std::unexpected(r.error());
        if (auto r = insert_rows(db, kInsertKeyHead, kInsertKeyRow, n, key_values); !r)
            return std::unexpected(r.error());
    }
    // One profile is kept per account, and a later import replaces it. Being part of the
    // transaction, it is kept only if the import succeeds.
    if (profile) {
        if (auto r = run(db,
                         "INSERT INTO spending_import_profile (AccountId, Profile) VALUES (?, ?) "
                         "ON CONFLICT(AccountId) DO UPDATE SET Profile = excluded.Profile",
                         {account->id, json::serialize(statements::profile_to_json(*profile))});
            !r)
            return std::unexpected(r.error());
    }
    // Runs after the inserts but before the commit: it sees the new expenses, and a failure here
    // still cancels the import.
    auto alerts = spending::crossed_alerts(db, *before);
    if (!alerts) return std::unexpected(alerts.error());
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return CommitResult{json::object{{"BatchId", *batch},
                                     {"RowsImported", imported},
                                     {"RowsTotal", static_cast<std::int64_t>(rows.size())},
                                     {"RowsDuplicate", duplicates}},
                        std::move(*alerts)};
}

// Newest first, up to a fixed number. Undone batches stay in the list with their original counts
// and are told apart by the flag.
Result<json::array> list_batches(Database& db) {
    auto rows =
        query(db, 9,
              "SELECT Id, CreatedUtc, FileName, Format, AccountId, RowsImported, "
              "RowsDuplicate, RowsTotal, Undone FROM spending_import_batch ORDER BY Id DESC "
              "LIMIT ?",
              {static_cast<std::int64_t>(kMaxBatchesListed)});
    if (!rows) return std::unexpected(rows.error());
    json::array out;
    for (const auto& r : *rows)
        out.push_back(json::object{{"Id", as_int(r[0])},
                                   {"CreatedUtc", as_text(r[1])},
                                   {"FileName", as_text(r[2])},
                                   {"Format", as_text(r[3])},
                                   {"AccountId", as_int(r[4])},
                                   {"RowsImported", as_int(r[5])},
                                   {"RowsDuplicate", as_int(r[6])},
                                   {"RowsTotal", as_int(r[7])},
                                   {"Undone", as_int(r[8]) != 0}});
    return out;
}

Result<void> undo_batch(Database& db, std::int64_t batch_id) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    // An empty value means there is no such batch, which is answered differently from a batch
    // whose flag is already set. Reading it inside the transaction ties the check to the deletes
    // that follow.
    auto undone = db.scalar("SELECT Undone FROM spending_import_batch WHERE Id = ?", {batch_id});
    if (!undone) return std::unexpected(storage_failure(undone.error()));
    if (!*undone)
        return std::unexpected(
            Failure{404, "The import does not exist.", "import.batch_unknown", {}});
    if (as_int(**undone) != 0)
        return std::unexpected(
            Failure{409, "This import was already undone.", "import.batch_undone", {}});
    // Has to come before the key rows are deleted, because they are the only link from the batch
    // to its transactions; the other way round nothing would be found.
    if (auto r = run(db,
                     "DELETE FROM spending_txn WHERE Id IN (SELECT TxnId FROM spending_import_row "
                     "WHERE BatchId = ?)",
                     {batch_id});
        !r)
        return r;
    // Frees the line keys, so the same file can be imported again after the undo.
    if (auto r = run(db, "DELETE FROM spending_import_row WHERE BatchId = ?", {batch_id}); !r)
        return r;
    // The batch itself stays as history, and the flag turns a second undo into the 409 above.
    if (auto r = run(db, "UPDATE spending_import_batch SET Undone = 1, UndoneUtc = ? WHERE Id = ?",
                     {spending::now_utc(), batch_id});
        !r)
        return r;
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

}  // namespace brevant::engine::statement_import
