/*
 * Turns the entity descriptions from entity_types.cpp into SQL and moves records between the vault
 * and JSON. Table names, columns and conditions come from those descriptions, while ids and
 * request values travel as bound parameters. Reads go through select_list and row_object, which
 * must agree on field order. Inserts and updates first pass the request body through assignments,
 * which coerces values and checks references, and then build their statement from the result.
 * Several writes run more than one statement, so a failure halfway depends on the caller's
 * transaction to undo the earlier ones.
 */
#include "entities/entity_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "settings/settings_schema.hpp"
#include "wallets/decimal.hpp"

namespace brevant::engine::entities {

namespace json = boost::json;
using vault::SqlValue;

namespace {

StoreError bad(std::string message) {
    return {StoreError::Kind::BadRequest, std::move(message)};
}
StoreError internal() {
    return {StoreError::Kind::Internal, "The vault could not be read or written."};
}

// The sentence for a failed write that a constraint of the vault refused.
StoreError from_db_error(const EntityTable& table, const std::string& error) {
    // The kind of failure is recognised by the constraint name inside SQLite's error text, such as
    // "UNIQUE constraint failed". A database layer that rewords its errors would turn these
    // conflicts into Internal answers.
    if (error.find("UNIQUE") != std::string::npos)
        return {StoreError::Kind::Conflict,
                fmt::format("Another {} already has this value.", table.label)};
    if (error.find("FOREIGN KEY") != std::string::npos)
        return {
            StoreError::Kind::Conflict,
            fmt::format("The {} is still used by other records; retire it instead.", table.label)};
    // Other database errors get the general sentence, so the raw SQL error text does not reach the
    // answer.
    return internal();
}

// The columns come out in the order of table.fields, and row_object reads them back by that same
// index. Skipping or reordering a field here would shift values onto the wrong names.
std::string select_list(const EntityTable& table) {
    std::string out;
    for (const auto& f : table.fields) {
        if (!out.empty()) out += ", ";
        // A field without a column is computed, and its expression takes the place of the column.
        // Stored columns carry the table name, for example account.WalletId.
        out += f.column.empty() ? f.expression : table.table + "." + f.column;
    }
    return out;
}

// Gives text for strings and integers and an empty string for anything else, including null.
// Callers use that emptiness to mean "no value", so an integer 0 becomes "0" and does not count as
// empty.
std::string text_of(const SqlValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
    return {};
}

// The secrecy of a setting depends on the name stored in its row, not on the kind of the Value
// field, which is plain text for the whole table.
bool is_secret_setting_row(const EntityTable& table, std::string_view propertyname) {
    return table.type == kSettings && settings::is_secret_key(propertyname);
}

// Expects a statement prepared with select_list for the same table and already stepped onto a row.
json::object row_object(const EntityTable& table, const vault::Statement& stmt) {
    json::object row;
    for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const auto& f = table.fields[i];
        const SqlValue v = stmt.column(static_cast<int>(i));
        // Null is settled before the kinds are looked at, so an unset field of whatever kind,
        // secrets included, shows as JSON null.
        if (std::holds_alternative<std::nullptr_t>(v)) {
            row[f.wire] = nullptr;
            continue;
        }
        switch (f.kind) {
            case FieldKind::Integer:
                // An integer field whose stored value is not an integer falls back to its text
                // form.
                if (const auto* n = std::get_if<std::int64_t>(&v))
                    row[f.wire] = *n;
                else
                    row[f.wire] = text_of(v);
                break;
            case FieldKind::Bool:
                row[f.wire] = std::get_if<std::int64_t>(&v) && std::get<std::int64_t>(v) != 0;
                break;
            case FieldKind::Secret:
            case FieldKind::Credential:
                // The reader learns whether a secret is set, but not its value: empty stays empty
                // and anything else becomes the mask. coerce recognises the mask when it comes
                // back and leaves the stored value alone.
                row[f.wire] = text_of(v).empty() ? "" : kMask;
                break;
            default:
                row[f.wire] = text_of(v);
        }
    }
    // Runs after the loop because it needs both Propertyname and Value of the finished row. An
    // empty value is left unmasked, so it can still be seen that nothing is stored.
    if (table.type == kSettings) {
        const auto* name = row.if_contains("Propertyname");
        auto* value = row.if_contains("Value");
        if (name && value && name->is_string() && value->is_string() &&
            is_secret_setting_row(table, name->as_string()) && !value->as_string().empty())
            *value = kMask;
    }
    return row;
}

// An empty string counts as blank too, since the loop then finds nothing to object to.
bool blank(std::string_view s) {
    // The cast is needed because isspace is undefined for negative char values, which UTF-8 bytes
    // can be.
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

// Accepts a date in the form YYYY-MM-DD, alone or followed by 'T' or a space and further text.
// "2025-03-09" and "2025-03-09T14:05" pass, while "2025-3-9" fails on its length. The length test
// has to come first because the later tests index up to position 9.
bool valid_date(std::string_view s) {
    if (s.size() < 10) return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    if (s[4] != '-' || s[7] != '-') return false;
    const int month = (s[5] - '0') * 10 + (s[6] - '0');
    const int day = (s[8] - '0') * 10 + (s[9] - '0');
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (s.size() == 10) return true;
    return s[10] == 'T' || s[10] == ' ';
}

// The value to store for one field of a request body; nullopt means "leave as it is".
std::expected<std::optional<SqlValue>, StoreError> coerce(const Field& f, const json::value& v,
                                                          const std::string& now) {
    using R = std::optional<SqlValue>;
    // A null in the body means "not given", so it cannot be used to clear a field.
    if (v.is_null()) return R{};
    switch (f.kind) {
        case FieldKind::Integer: {
            std::optional<std::int64_t> n;
            if (v.is_int64()) n = v.as_int64();
            if (v.is_uint64() && v.as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
                n = static_cast<std::int64_t>(v.as_uint64());
            // Whole doubles such as 5.0 are accepted and 5.5 is refused. The size test must stand
            // before the casts, since converting a double outside the int64 range is undefined.
            // Below 9e15 a double still represents whole numbers exactly, and NaN fails the
            // comparison.
            if (v.is_double() && std::abs(v.as_double()) < 9e15 &&
                v.as_double() == static_cast<double>(static_cast<std::int64_t>(v.as_double())))
                n = static_cast<std::int64_t>(v.as_double());
            if (!n) return std::unexpected(bad(fmt::format("{} must be a whole number.", f.wire)));
            // Both limits are inclusive. The message reads min and max together, so a field must
            // have both or neither.
            if ((f.min && *n < *f.min) || (f.max && *n > *f.max))
                return std::unexpected(
                    bad(fmt::format("{} must be between {} and {}.", f.wire, *f.min, *f.max)));
            return R{*n};
        }
        case FieldKind::Bool:
            // Booleans are stored as the integers 0 and 1, and those two integers are accepted as
            // input as well.
            if (v.is_bool()) return R{std::int64_t{v.as_bool() ? 1 : 0}};
            if (v.is_int64() && (v.as_int64() == 0 || v.as_int64() == 1)) return R{v.as_int64()};
            return std::unexpected(bad(fmt::format("{} must be true or false.", f.wire)));
        case FieldKind::Decimal: {
            std::optional<wallets::Decimal> d;
            if (v.is_string())
                d = wallets::Decimal::parse(v.as_string());
            else if (v.is_int64())
                d = wallets::Decimal::from_int(v.as_int64());
            else if (v.is_double())
                d = wallets::Decimal::from_double(v.as_double());
            if (!d) return std::unexpected(bad(fmt::format("{} must be a number.", f.wire)));
            // Decimals are stored as the text form of the parsed number, so the vault holds no
            // binary floating-point value for them.
            return R{d->text()};
        }
        case FieldKind::Date: {
            if (!v.is_string())
                return std::unexpected(bad(fmt::format("{} must be a date.", f.wire)));
            std::string s(v.as_string());
            // A request may send the kNow marker itself, and it is replaced by the time passed in,
            // just as for a default.
            if (s == kNow) return R{now};
            // The panel's empty date placeholder means no date.
            if (blank(s) || s == "00/00/00") return R{std::string()};
            if (!valid_date(s))
                return std::unexpected(bad(fmt::format("{} must be a date.", f.wire)));
            return R{s};
        }
        case FieldKind::Secret:
        case FieldKind::Credential:
            if (!v.is_string())
                return std::unexpected(bad(fmt::format("{} must be text.", f.wire)));
            // The mask is what row_object sent out, so getting it back means the secret was not
            // edited.
            if (v.as_string() == kMask) return R{};
            // An empty text clears a Secret but leaves a Credential unchanged.
            if (f.kind == FieldKind::Credential && v.as_string().empty()) return R{};
            return R{std::string(v.as_string())};
        case FieldKind::Text:
            if (!v.is_string())
                return std::unexpected(bad(fmt::format("{} must be text.", f.wire)));
            return R{std::string(v.as_string())};
    }
    return R{};
}

// Confirms that the record a reference field points to exists, so the request gets a sentence
// naming the missing id. Fields that are not references pass straight through.
StoreResult<void> check_reference(vault::Database& db, const EntityTable& table, const Field& f,
                                  const SqlValue& value) {
    if (!f.references) return {};
    const auto* id = std::get_if<std::int64_t>(&value);
    if (!id) return {};
    // For these fields zero and negative ids stand for "no record", so a TerminalId of -1 on an
    // account is accepted without a lookup.
    if (f.zero_means_none && *id <= 0) return {};
    const auto* target = find_entity(f.references);
    if (!target) return {};
    auto found = record_exists(db, *target, *id);
    if (!found) return std::unexpected(found.error());
    if (!*found)
        return std::unexpected(bad(fmt::format("The {} refers to {} {}, which does not exist.",
                                               table.label, target->label, *id)));
    return {};
}

// Body members matched to the table's writable fields, ignoring the case of the names.
struct Assignment {
    // Points into the table's own field list. insert_record and update_record compare these
    // addresses, so the table must be the same object throughout.
    const Field* field;
    SqlValue value;
};

// Walks the body in its own order and stops at the first member that is refused. Nothing is
// written here, so a refusal leaves the vault as it was.
StoreResult<std::vector<Assignment>> assignments(vault::Database& db, const EntityTable& table,
                                                 const json::object& body, const std::string& now) {
    std::vector<Assignment> out;
    std::string settings_name;
    for (const auto& [key, value] : body) {
        const Field* f = find_field(table, key);
        // Unknown names, read-only fields and computed fields are skipped without an error, so a
        // client can send back a whole record as it was read.
        if (!f || f->read_only || f->column.empty()) continue;
        auto coerced = coerce(*f, value, now);
        if (!coerced) return std::unexpected(coerced.error());
        if (!*coerced) continue;
        // Applies to values that were sent. A required field that is absent passes here: an update
        // then keeps the old value, and insert_record uses the default or refuses.
        if (f->required && blank(text_of(**coerced)))
            return std::unexpected(bad(fmt::format("The {} needs a {}.", table.label, f->wire)));
        if (auto r = check_reference(db, table, *f, **coerced); !r)
            return std::unexpected(r.error());
        out.push_back({f, std::move(**coerced)});
    }
    return out;
}

}  // namespace

// Retired records count as existing. The outer result reports a failed query, the inner optional
// whether a row was found.
StoreResult<bool> record_exists(vault::Database& db, const EntityTable& table, std::int64_t id) {
    auto v = db.scalar(fmt::format("SELECT 1 FROM {} WHERE Id = ?1", table.table), {id});
    if (!v) return std::unexpected(internal());
    return v->has_value();
}

// Lists the table in Id order, narrowed by parent and retirement. For the accounts of wallet 3 the
// condition becomes "WHERE (WalletId = ?1) AND account.Retired = 0" with 3 bound to ?1. The link
// in the filter must not be null.
StoreResult<json::array> list_records(vault::Database& db, const EntityTable& table,
                                      std::optional<ChildFilter> parent, bool show_retired) {
    std::string sql = fmt::format("SELECT {} FROM {}", select_list(table), table.table);
    std::vector<SqlValue> params;
    std::vector<std::string> where;
    if (parent) {
        where.push_back("(" + parent->link->where + ")");
        params.emplace_back(parent->parent_id);
    }
    if (table.has_retired && !show_retired) where.push_back(table.table + ".Retired = 0");
    for (std::size_t i = 0; i < where.size(); ++i) sql += (i ? " AND " : " WHERE ") + where[i];
    sql += fmt::format(" ORDER BY {}.Id", table.table);
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(internal());
    if (auto b = stmt->bind(params); !b) return std::unexpected(internal());
    json::array rows;
    for (;;) {
        auto more = stmt->step();
        // A failure partway discards the rows gathered so far, so the caller never gets a
        // shortened list as if it were complete.
        if (!more) return std::unexpected(internal());
        if (!*more) break;
        rows.push_back(row_object(table, *stmt));
    }
    return rows;
}

// Unlike a list, this finds a record by id even when it is retired.
StoreResult<json::object> read_record(vault::Database& db, const EntityTable& table,
                                      std::int64_t id) {
    auto stmt = db.prepare(fmt::format("SELECT {} FROM {} WHERE {}.Id = ?1", select_list(table),
                                       table.table, table.table));
    if (!stmt) return std::unexpected(internal());
    if (auto b = stmt->bind({id}); !b) return std::unexpected(internal());
    auto more = stmt->step();
    if (!more) return std::unexpected(internal());
    if (!*more)
        return std::unexpected(
            StoreError{StoreError::Kind::NotFound,
                       fmt::format("There is no {} with id {}.", table.label, id)});
    return row_object(table, *stmt);
}

StoreResult<std::int64_t> insert_record(vault::Database& db, const EntityTable& table,
                                        const json::object& body, const std::string& now) {
    auto given = assignments(db, table, body, now);
    if (!given) return std::unexpected(given.error());
    std::vector<std::string> columns;
    std::vector<SqlValue> values;
    // Goes through the table's fields rather than the body, so defaults are filled in for whatever
    // the request left out. Read-only fields with a default, such as a person's Created, get their
    // value here.
    for (const auto& f : table.fields) {
        // Computed fields have nowhere to be stored, and the vault assigns the Id.
        if (f.column.empty() || f.wire == "Id") continue;
        const Assignment* a = nullptr;
        // The search runs to the end, so if two body names differ only in case, the later one
        // wins.
        for (const auto& g : *given)
            if (g.field == &f) a = &g;
        // A new record's empty date ("no date" in the panel) takes the record's default date.
        if (a && f.kind == FieldKind::Date && text_of(a->value).empty() && !f.default_value.empty())
            a = nullptr;
        if (a) {
            columns.push_back(f.column);
            values.push_back(a->value);
            continue;
        }
        // A parent or other reference without a default must be named by the request.
        if (f.references && f.default_value.empty())
            return std::unexpected(bad(fmt::format("The {} needs a {}.", table.label, f.wire)));
        // With no default, an optional field is left out of the statement and the column's own
        // default in the vault applies.
        if (f.default_value.empty()) {
            if (f.required)
                return std::unexpected(bad(fmt::format("The {} needs a {}.", table.label, f.wire)));
            continue;
        }
        // A column and its value must be added together, because the placeholders below pair them
        // by position.
        columns.push_back(f.column);
        if (f.default_value == kNow)
            values.emplace_back(now);
        else if (f.kind == FieldKind::Integer || f.kind == FieldKind::Bool)
            values.emplace_back(std::stoll(f.default_value));
        else
            values.emplace_back(f.default_value);
    }
    // Two columns, Name and Shortname, give "Name, Shortname" and "?1, ?2"; SQLite numbers its
    // parameters from 1.
    std::string names, marks;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + columns[i];
        marks += fmt::format("{}?{}", i ? ", " : "", i + 1);
    }
    // SQLite does not accept an empty column list, so a record without columns needs the DEFAULT
    // VALUES form.
    const auto sql =
        columns.empty() ? fmt::format("INSERT INTO {} DEFAULT VALUES", table.table)
                        : fmt::format("INSERT INTO {} ({}) VALUES ({})", table.table, names, marks);
    if (auto r = db.run(sql, values); !r) return std::unexpected(from_db_error(table, r.error()));
    // Must be read before after_insert_sql runs, because that statement may insert a row of its
    // own and change the last id. It also has to be the same connection that did the insert.
    auto id = db.scalar("SELECT last_insert_rowid()");
    if (!id || !*id) return std::unexpected(internal());
    const auto new_id = std::get<std::int64_t>(**id);
    if (!table.after_insert_sql.empty())
        if (auto r = db.run(table.after_insert_sql, {new_id, now}); !r)
            return std::unexpected(internal());
    return new_id;
}

StoreResult<void> update_record(vault::Database& db, const EntityTable& table, std::int64_t id,
                                const json::object& body, const std::string& now) {
    // Checked first because an UPDATE that matches no row is not an error in SQL and would look
    // like success.
    auto found = record_exists(db, table, id);
    if (!found) return std::unexpected(found.error());
    if (!*found)
        return std::unexpected(
            StoreError{StoreError::Kind::NotFound,
                       fmt::format("There is no {} with id {}.", table.label, id)});
    auto given = assignments(db, table, body, now);
    if (!given) return std::unexpected(given.error());
    std::vector<SqlValue> values;
    std::string sets;
    for (const auto& a : *given) {
        // A masked secret setting sent back unchanged keeps the stored value.
        if (table.type == kSettings && a.field->wire == "Value" && text_of(a.value) == kMask)
            continue;
        // The value is added before the text is built, so values.size() is already its placeholder
        // number.
        values.push_back(a.value);
        sets += fmt::format("{}{} = ?{}", sets.empty() ? "" : ", ", a.field->column, values.size());
    }
    // Nothing to change counts as success, and the stamp field is not touched either.
    if (sets.empty()) return {};
    // The stamp is set to the time of the write unless the request gave that field itself. A rate
    // changed with just Ratebid becomes "Ratebid = ?1, Lastupdate = ?2", with the id as ?3.
    if (const auto* stamp =
            table.stamp_field.empty() ? nullptr : find_field(table, table.stamp_field);
        stamp && std::none_of(given->begin(), given->end(),
                              [&](const Assignment& a) { return a.field == stamp; })) {
        values.emplace_back(now);
        sets += fmt::format(", {} = ?{}", stamp->column, values.size());
    }
    // The id goes in last so that its placeholder number is the final size of values.
    values.emplace_back(id);
    if (auto r =
            db.run(fmt::format("UPDATE {} SET {} WHERE Id = ?{}", table.table, sets, values.size()),
                   values);
        !r)
        return std::unexpected(from_db_error(table, r.error()));
    return {};
}

// Works from the outside in: refuse while others refer to the record, then remove what belongs to
// it, then the record itself.
StoreResult<void> delete_record(vault::Database& db, const EntityTable& table, std::int64_t id) {
    auto found = record_exists(db, table, id);
    if (!found) return std::unexpected(found.error());
    if (!*found)
        return std::unexpected(
            StoreError{StoreError::Kind::NotFound,
                       fmt::format("There is no {} with id {}.", table.label, id)});
    // Stops at the first kind of record that still refers to this one, for example "The wallet
    // cannot be deleted while 2 accounts still refer to it." The counts include retired records.
    for (const auto& ref : table.referenced_by) {
        auto n = db.scalar(ref.count_sql, {id});
        if (!n || !*n) return std::unexpected(internal());
        if (const auto count = std::get<std::int64_t>(**n); count > 0)
            return std::unexpected(
                StoreError{StoreError::Kind::Conflict,
                           fmt::format("The {} cannot be deleted while {} {} still refer to it.",
                                       table.label, count, ref.what)});
    }
    // Owned rows go before the record, so a foreign key from them cannot block its deletion.
    for (const auto& sql : table.owned_deletes)
        if (auto r = db.run(sql, {id}); !r) return std::unexpected(from_db_error(table, r.error()));
    // The record's stored property set goes with it.
    if (auto r = db.run("DELETE FROM prop_instance WHERE EntityType = ?1 AND ObjId = ?2",
                        {std::int64_t{table.type}, id});
        !r)
        return std::unexpected(internal());
    if (auto r = db.run(fmt::format("DELETE FROM {} WHERE Id = ?1", table.table), {id}); !r)
        return std::unexpected(from_db_error(table, r.error()));
    return {};
}

}  // namespace brevant::engine::entities
