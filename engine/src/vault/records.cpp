/*
 * Reads and writes the rows of person, settings and engine_secret through a Database the caller
 * passes in; nothing is kept here between calls. Failures come back as the database's error text,
 * and a lookup that finds nothing is a success holding an empty optional, so callers must test
 * both layers. The signing key is stored as hex text and handed out as raw bytes.
 */
#include "vault/records.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <chrono>
#include <ctime>

namespace brevant::engine::vault {

namespace {

constexpr std::size_t kTokenSecretBytes = 32;

// tm_year counts from 1900 and tm_mon from 0, so 125 and 0 print as 2025-01. The fixed widths make
// the texts sort in time order.
std::string utc_now_iso() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm t{};
    gmtime_r(&now, &t);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.tm_year + 1900, t.tm_mon + 1,
                       t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace

std::expected<std::optional<Person>, std::string> find_person(Database& db, std::string_view mail) {
    // The columns are read by position below, so this list and the Person initialiser must change
    // together.
    auto lease = db.reuse("SELECT Id, Mail, Credential, Privilege FROM person WHERE Mail = ?1");
    if (!lease) return std::unexpected(lease.error());
    Statement* stmt = &**lease;
    if (auto b = stmt->bind({std::string(mail)}); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Person>{};
    return Person{stmt->column_int(0), stmt->column_text(1), stmt->column_text(2),
                  stmt->column_text(3)};
}

std::expected<std::int64_t, std::string> person_count(Database& db) {
    auto v = db.scalar("SELECT count(*) FROM person");
    if (!v) return std::unexpected(v.error());
    return *v ? std::get<std::int64_t>(**v) : 0;
}

std::expected<void, std::string> insert_person(Database& db, std::string_view mail,
                                               std::string_view credential,
                                               std::string_view privilege) {
    return db.run(
        "INSERT INTO person (Mail, Credential, Privilege, Created) VALUES (?1, ?2, ?3, ?4)",
        {std::string(mail), std::string(credential), std::string(privilege), utc_now_iso()});
}

std::expected<std::optional<std::string>, std::string> find_setting(Database& db,
                                                                    std::string_view name) {
    auto v = db.scalar("SELECT Value FROM settings WHERE Propertyname = ?1", {std::string(name)});
    if (!v) return std::unexpected(v.error());
    // A stored NULL counts as unset, like a missing row. Further down, an integer 5 comes back as
    // the text "5".
    if (!*v || std::holds_alternative<std::nullptr_t>(**v)) return std::optional<std::string>{};
    if (const auto* s = std::get_if<std::string>(&**v)) return std::optional<std::string>{*s};
    return std::optional<std::string>{std::to_string(std::get<std::int64_t>(**v))};
}

std::expected<std::string, std::string> ensure_token_secret(Database& db) {
    auto stored = db.scalar("SELECT Value FROM engine_secret WHERE Name = 'token_secret'");
    if (!stored) return std::unexpected(stored.error());
    if (*stored) {
        // The length is tested first: 32 bytes are 64 hex digits. Text of another length, or with
        // other characters, falls through to a new key.
        if (const auto* hex = std::get_if<std::string>(&**stored);
            hex && hex->size() == 2 * kTokenSecretBytes) {
            std::string bytes(kTokenSecretBytes, '\0');
            std::size_t len = 0;
            if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                               hex->data(), hex->size(), nullptr, &len, nullptr) == 0 &&
                len == kTokenSecretBytes)
                return bytes;
        }
    }
    // Reached when there is no row or an unusable one; the new key then takes the place of
    // whatever was stored.
    std::string bytes(kTokenSecretBytes, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    std::string hex(2 * kTokenSecretBytes + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    hex.pop_back();
    // The key is returned only once it is stored; otherwise the next call would make a different
    // one.
    if (auto r =
            db.run("INSERT OR REPLACE INTO engine_secret (Name, Value) VALUES ('token_secret', ?1)",
                   {hex});
        !r)
        return std::unexpected(r.error());
    return bytes;
}

}  // namespace brevant::engine::vault
