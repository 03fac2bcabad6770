/*
 * Keeps the recurring items and turns their due occurrences into transactions. save_recurring
 * checks a request body, works out the next due date and stores the item; generate_due takes the
 * active items whose date has come, writes transactions for the occurrences up to today and moves
 * the date on. NextDueOn links the two: list_recurring can filter on it as well, and null means
 * nothing more is due. Each item is generated in a transaction of its own, so one that lacks a
 * rate does not hold up the others.
 */
#include <fmt/format.h>

#include <chrono>

#include "log/log.hpp"
#include "spending/json_input.hpp"
#include "spending/ledger.hpp"

namespace brevant::engine::spending {

namespace json = boost::json;

namespace {

constexpr int kMaxIntervalValue = 1000;
// Reminder days past this limit are clamped, whereas an interval past its limit is refused.
constexpr int kMaxRemindDays = 365;

// item_json, schedule_of and generate_due read these columns by position, and query reads
// kItemColumns of them; a new column belongs at the end, with the count raised. There is no WHERE
// clause, so callers append their own.
constexpr std::string_view kItemSelect = R"sql(
SELECT r.Id, r.Kind, r.AccountId, r.TargetAccountId, r.CategoryId, r.Amount, r.TargetAmount,
       r.Payee, r.Memo, r.Frequency, r.Interval, r.StartOn, r.EndOn, r.NextDueOn, r.AutoPost,
       r.RemindDaysBefore, r.Active, w.Name || ' / ' || a.Description, c.Name
FROM spending_recurring r JOIN account a ON a.Id = r.AccountId JOIN wallet w ON w.Id = a.WalletId
JOIN currency c ON c.Id = a.CurrencyId)sql";
constexpr int kItemColumns = 19;

json::object item_json(const Row& r) {
    return json::object{{"Id", to_json(r[0])},
                        {"Kind", to_json(r[1])},
                        {"AccountId", to_json(r[2])},
                        {"TargetAccountId", to_json(r[3])},
                        {"CategoryId", to_json(r[4])},
                        {"Amount", money_json(r[5])},
                        {"TargetAmount", money_json(r[6])},
                        {"Payee", to_json(r[7])},
                        {"Memo", to_json(r[8])},
                        {"Frequency", to_json(r[9])},
                        {"Interval", to_json(r[10])},
                        {"StartOn", to_json(r[11])},
                        {"EndOn", to_json(r[12])},
                        {"NextDueOn", to_json(r[13])},
                        {"AutoPost", as_int(r[14]) != 0},
                        {"RemindDaysBefore", to_json(r[15])},
                        {"Active", as_int(r[16]) != 0},
                        {"AccountName", to_json(r[17])},
                        {"Currency", to_json(r[18])}};
}

// The fallbacks, 3 for the frequency and 1 for the interval, are the defaults save_recurring uses.
// An end that is null or does not parse leaves the schedule's end unset.
Schedule schedule_of(const Row& r) {
    Schedule s;
    s.start = *parse_day(as_text(r[11]));
    s.frequency = static_cast<Frequency>(as_int(r[9], 3));
    s.interval = static_cast<int>(as_int(r[10], 1));
    if (auto end = parse_day(as_text(r[12]))) s.end = *end;
    return s;
}

}  // namespace

Result<json::array> list_recurring(Database& db, std::optional<int> within_days) {
    std::string sql(kItemSelect);
    std::vector<SqlValue> params;
    // Both bounds count, so 7 covers today and the seven days after it; overdue items fall
    // outside. Without a limit, inactive items are listed too.
    if (within_days) {
        const Day today = today_local();
        sql += " WHERE r.Active = 1 AND r.NextDueOn BETWEEN ? AND ? ORDER BY r.NextDueOn, r.Id";
        params = {format_day(today), format_day(today + std::chrono::days(*within_days))};
    } else {
        sql += " ORDER BY r.Id";
    }
    auto rows = query(db, kItemColumns, sql, params);
    if (!rows) return std::unexpected(rows.error());
    json::array out;
    for (const auto& r : *rows) out.push_back(item_json(r));
    return out;
}

// The body is checked in full before the transaction opens, and the first problem found is the
// answer. An Id above zero updates that item, while an absent, zero or negative one inserts a new
// item.
Result<std::int64_t> save_recurring(Database& db, const json::object& body) {
    auto id = int_member(body, "Id");
    if (!id) return std::unexpected(id.error());
    auto kind = int_member(body, "Kind");
    if (!kind) return std::unexpected(kind.error());
    // An absent kind means 1, an expense; 2 is income and 3 a transfer.
    const int k = static_cast<int>(kind->value_or(1));
    if (k < 1 || k > 3)
        return std::unexpected(bad_request("Choose the kind of the transaction.", "spending.kind"));
    auto payee = trimmed_member(body, "Payee", kMaxPayeeChars);
    if (!payee) return std::unexpected(payee.error());
    if (!*payee && k == 1) return std::unexpected(bad_request("Enter a name", "spending.name"));
    auto amount = money_member(body, "Amount");
    if (!amount) return std::unexpected(amount.error());
    if (!*amount || **amount <= 0)
        return std::unexpected(
            bad_request("Enter an amount greater than zero", "spending.amount_positive"));
    auto account_id = int_member(body, "AccountId");
    if (!account_id) return std::unexpected(account_id.error());
    // booking_account refuses an absent id, so account_id can be dereferenced from here on.
    auto account = booking_account(db, *account_id, "Choose an account", "spending.account");
    if (!account) return std::unexpected(account.error());
    auto target = int_member(body, "TargetAccountId");
    if (!target) return std::unexpected(target.error());
    if (k == 3) {
        if (!*target)
            return std::unexpected(bad_request("Choose the target account", "spending.target"));
        if (**target == **account_id)
            return std::unexpected(
                bad_request("Source and target accounts must differ", "spending.target_same"));
        // The missing-id texts are empty because the target is known to be set by now.
        auto t = booking_account(db, *target, "", "");
        if (!t) return std::unexpected(t.error());
    }
    auto target_amount = money_member(body, "TargetAmount");
    if (!target_amount) return std::unexpected(target_amount.error());
    auto category = int_member(body, "CategoryId");
    if (!category) return std::unexpected(category.error());
    std::optional<std::int64_t> category_id;
    // A transfer carries no category: one sent with it is dropped without a lookup.
    if (k != 3) {
        auto checked = booking_category(db, *category, k);
        if (!checked) return std::unexpected(checked.error());
        category_id = *checked;
    }
    auto memo = trimmed_member(body, "Memo", kMaxMemoChars);
    if (!memo) return std::unexpected(memo.error());
    auto frequency = int_member(body, "Frequency");
    if (!frequency) return std::unexpected(frequency.error());
    const int f = static_cast<int>(frequency->value_or(3));
    if (f < 1 || f > 4)
        return std::unexpected(bad_request("Choose a period.", "spending.frequency"));
    auto interval = int_member(body, "Interval");
    if (!interval) return std::unexpected(interval.error());
    const auto n = interval->value_or(1);
    // The upper bound also makes the later cast to int lossless.
    if (n < 1 || n > kMaxIntervalValue)
        return std::unexpected(bad_request("The interval must be at least 1", "spending.interval"));
    const auto* start_text = body.if_contains("StartOn");
    std::optional<Day> start;
    // The first ten characters hold the date, so a timestamp such as "2024-03-01T08:00:00" is read
    // as 2024-03-01.
    if (start_text && start_text->is_string())
        start = parse_day(std::string_view(start_text->as_string()).substr(0, 10));
    if (!start) return std::unexpected(bad_request("Choose a date", "spending.date"));
    std::optional<Day> end;
    // Anything but a non-empty text means no end date; an end equal to the start passes.
    if (const auto* e = body.if_contains("EndOn"); e && e->is_string() && !e->as_string().empty()) {
        end = parse_day(std::string_view(e->as_string()).substr(0, 10));
        if (!end) return std::unexpected(bad_request("Choose a date", "spending.date"));
        if (*end < *start)
            return std::unexpected(
                bad_request("The end date is before the start date", "spending.end_before_start"));
    }
    auto auto_post = flag_member(body, "AutoPost");
    if (!auto_post) return std::unexpected(auto_post.error());
    auto active = flag_member(body, "Active");
    if (!active) return std::unexpected(active.error());
    auto remind = int_member(body, "RemindDaysBefore");
    if (!remind) return std::unexpected(remind.error());
    // Absent gives 3; -5 becomes 0 and 400 becomes 365.
    const auto remind_days = std::clamp<std::int64_t>(remind->value_or(3), 0, kMaxRemindDays);

    const Schedule schedule{*start, static_cast<Frequency>(f), static_cast<int>(n), end};
    // The next date is worked out from today on every save, an update included. When the schedule
    // has nothing left the column becomes null, and generate_due passes the item over.
    const auto next = next_occurrence(schedule, today_local());
    const SqlValue next_v =
        nullable(next ? std::optional<std::string>(format_day(*next)) : std::nullopt);
    // The order must match the column lists of both statements below; the UPDATE adds the Id as
    // its seventeenth value. Target account and target amount are stored for transfers only,
    // whatever the body held.
    const std::vector<SqlValue> values = {
        static_cast<std::int64_t>(k),
        **account_id,
        nullable(k == 3 ? *target : std::nullopt),
        nullable(category_id),
        **amount,
        nullable(k == 3 ? std::optional<std::int64_t>(*target_amount) : std::nullopt),
        nullable(*payee),
        nullable(*memo),
        static_cast<std::int64_t>(f),
        n,
        format_day(*start),
        nullable(end ? std::optional<std::string>(format_day(*end)) : std::nullopt),
        next_v,
        static_cast<std::int64_t>(auto_post->value_or(false)),
        remind_days,
        static_cast<std::int64_t>(active->value_or(true)),
    };
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    std::int64_t saved = 0;
    if (id->value_or(0) > 0) {
        // An UPDATE that matches no row still succeeds in SQL, so an unknown id has to be caught
        // here.
        auto found = db.scalar("SELECT COUNT(*) FROM spending_recurring WHERE Id = ?", {**id});
        if (!found) return std::unexpected(storage_failure(found.error()));
        if (!*found || as_int(**found) == 0)
            return std::unexpected(Failure{
                404, "The mandatory expense does not exist.", "spending.recurring_unknown", {}});
        auto params = values;
        params.emplace_back(**id);
        if (auto r = run(db,
                         "UPDATE spending_recurring SET Kind = ?, AccountId = ?, TargetAccountId = "
                         "?, CategoryId = ?, Amount = ?, TargetAmount = ?, Payee = ?, Memo = ?, "
                         "Frequency = ?, Interval = ?, StartOn = ?, EndOn = ?, NextDueOn = ?, "
                         "AutoPost = ?, RemindDaysBefore = ?, Active = ? WHERE Id = ?",
                         params);
            !r)
            return std::unexpected(r.error());
        saved = **id;
    } else {
        if (auto r = run(db,
                         "INSERT INTO spending_recurring (Kind, AccountId, TargetAccountId, "
                         "CategoryId, Amount, TargetAmount, Payee, Memo, Frequency, Interval, "
                         "StartOn, EndOn, NextDueOn, AutoPost, RemindDaysBefore, Active) VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         values);
            !r)
            return std::unexpected(r.error());
        saved = *last_insert_id(db);
    }
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return saved;
}

// The order of the three statements matters: pending rows are found through RecurringId, so they
// must go before the UPDATE clears it, and the item itself goes last, when no transaction refers
// to it any more. One transaction holds them, so a failure midway leaves item and bookings
// unchanged.
Result<void> delete_recurring(Database& db, std::int64_t id) {
    auto tx = vault::Transaction::begin(db);
    if (!tx) return std::unexpected(storage_failure(tx.error()));
    auto found = db.scalar("SELECT COUNT(*) FROM spending_recurring WHERE Id = ?", {id});
    if (!found) return std::unexpected(storage_failure(found.error()));
    if (!*found || as_int(**found) == 0)
        return std::unexpected(Failure{
            404, "The mandatory expense does not exist.", "spending.recurring_unknown", {}});
    // Booked payments stay; occurrences still waiting for confirmation go with the item.
    for (const auto* sql : {"DELETE FROM spending_txn WHERE RecurringId = ?1 AND Status = 2",
                            "UPDATE spending_txn SET RecurringId = NULL WHERE RecurringId = ?1",
                            "DELETE FROM spending_recurring WHERE Id = ?1"})
        if (auto r = run(db, sql, {id}); !r) return r;
    if (auto r = tx->commit(); !r) return std::unexpected(storage_failure(r.error()));
    return {};
}

Result<json::array> generate_due(Database& db, Day today) {
    // Overdue items match as well, so days missed while nothing ran are caught up. An error
    // returned from a later item does not undo the items already committed.
    auto items = query(db, kItemColumns,
                       std::string(kItemSelect) +
                           " WHERE r.Active = 1 AND r.NextDueOn IS NOT NULL AND r.NextDueOn <= ?",
                       {format_day(today)});
    if (!items) return std::unexpected(items.error());
    json::array alerts;
    for (const auto& r : *items) {
        const auto id = as_int(r[0]);
        const auto kind = as_int(r[1]);
        const bool auto_post = as_int(r[14]) != 0;
        const auto schedule = schedule_of(r);
        const auto due_from = parse_day(as_text(r[13]));
        const auto category = as_opt_int(r[4]);
        const auto account = find_spending_account(db, as_int(r[2]));
        if (!account) return std::unexpected(account.error());
        if (!*account) continue;  // the account was retired; the item waits
        std::optional<SpendingAccount> target;
        if (kind == 3) {
            auto t = find_spending_account(db, as_int(r[3]));
            if (!t) return std::unexpected(t.error());
            if (!*t) continue;
            target = **t;
        }
        std::vector<BudgetKey> keys;
        // The range reaches from the stored due date up to today, so several occurrences can be
        // written in one run.
        const auto days = occurrences_between(schedule, *due_from, today);
        // Only expenses booked at once can use up a budget here; pending rows, income and
        // transfers need no alert check.
        if (kind == 1 && category && auto_post)
            for (const auto d : days) keys.push_back({*category, format_day(d).substr(0, 7)});
        auto tx = vault::Transaction::begin(db);
        if (!tx) return std::unexpected(storage_failure(tx.error()));
        // Must be taken before the inserts: crossed_alerts compares the use after them with this.
        auto before = budget_use(db, keys);
        if (!before) return std::unexpected(before.error());
        bool failed = false;
        for (const auto d : days) {
            const Units amount = as_int(r[5]);
            // The rate is looked up for the occurrence's own day, not for today.
            auto base = to_usd(db, amount, (*account)->currency, d);
            std::optional<Units> received;
            if (target) {
                // What the target receives: the same amount within one currency, else the item's
                // TargetAmount, else a conversion through USD. 100 EUR at 1.08 make 108 USD, and
                // at 1.25 USD per GBP 86.40 GBP arrive.
                if (target->currency_id == (*account)->currency_id)
                    received = amount;
                else if (auto given = as_opt_int(r[6]))
                    received = *given;
                else if (base) {
                    auto v = from_usd(db, *base, target->currency, d);
                    if (v) received = *v;
                }
            }
            // One day without a rate gives up the whole item for this run. Skipping just that day
            // would lose it, because NextDueOn then moves past today.
            if (!base || (target && !received)) {
                log::warn("[Spending] Mandatory expense {} not booked on {}: {}", id, format_day(d),
                          base ? "no rate for the target currency" : base.error().detail);
                failed = true;
                break;
            }
            // OR IGNORE passes over a row that would break a uniqueness constraint of the table
            // instead of failing the run. Status 1 books the row at once, 2 leaves it pending for
            // confirmation.
            if (auto w =
                    run(db,
                        "INSERT OR IGNORE INTO spending_txn (Kind, AccountId, TargetAccountId, "
                        "CategoryId, Amount, TargetAmount, AmountBase, OccurredOn, Payee, "
                        "Memo, Status, Voided, RecurringId, Created) VALUES (?, ?, ?, ?, ?, "
                        "?, ?, ?, ?, ?, ?, 0, ?, ?)",
                        {kind, (*account)->id,
                         nullable(target ? std::optional<std::int64_t>(target->id) : std::nullopt),
                         nullable(kind != 3 ? category : std::nullopt), amount, nullable(received),
                         *base, format_day(d), r[7], r[8],
                         static_cast<std::int64_t>(auto_post ? 1 : 2), id, now_utc()});
                !w)
                return std::unexpected(w.error());
        }
        if (failed) continue;  // rolled back; tried again on the next run
        // The search starts tomorrow, since today's occurrence was handled above.
        const auto next = next_occurrence(schedule, today + std::chrono::days(1));
        if (auto w =
                run(db, "UPDATE spending_recurring SET NextDueOn = ? WHERE Id = ?",
                    {nullable(next ? std::optional<std::string>(format_day(*next)) : std::nullopt),
                     id});
            !w)
            return std::unexpected(w.error());
        // Runs after the inserts and before the commit, so an error here rolls the item back too.
        auto crossed = crossed_alerts(db, *before);
        if (!crossed) return std::unexpected(crossed.error());
        if (auto c = tx->commit(); !c) return std::unexpected(storage_failure(c.error()));
        // Added only after the commit: an item that was rolled back raises no alerts.
        for (auto& a : *crossed) alerts.push_back(std::move(a));
    }
    return alerts;
}

}  // namespace brevant::engine::spending
