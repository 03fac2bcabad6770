// The household ledger over the last two years: salary, rent and bills as recurring items booked
// by the ledger itself, everyday spending with realistic variation, transfers, budgets with a
// default limit, and a few occurrences left pending for the user to confirm.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <map>
#include <type_traits>

#include "demo/demo_areas.hpp"
#include "demo/demo_random.hpp"
#include "entities/entity_store.hpp"
#include "entities/entity_types.hpp"
#include "spending/ledger.hpp"

namespace brevant::engine::demo {

namespace json = boost::json;
using spending::Day;
using std::chrono::days;

namespace {

// Turns a ledger result into the error form the demo steps return. A failure becomes one sentence,
// such as "budget not written:" followed by the ledger's own detail; a success hands its value on
// by move.
template <typename T>
std::expected<T, std::string> checked(spending::Result<T> r, std::string_view what) {
    if (!r) return std::unexpected(fmt::format("{} not written: {}", what, r.error().detail));
    // A void result has no value to move out, so the other branch would not compile for it; if
    // constexpr drops that branch when T is void.
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*r);
}

// Whole cents as the ledger's text, never below the floor given.
std::string amount_text(double value, double floor) {
    // The floor is applied before rounding because a normal draw can push a small mean below zero.
    // A groceries draw of -3 gives 64 - 72 = -8, which is raised to 6 and becomes 600 cents.
    const auto cents = std::llround(std::max(value, floor) * 100.0);
    // Scaling happens in integers after the rounding, so no fraction of a cent reaches the books.
    // It is exact as long as kMoneyScale is a multiple of 100.
    return spending::format_money(cents * (spending::kMoneyScale / 100));
}

using Categories = std::map<std::string, std::int64_t, std::less<>>;

// Maps each system key to its category id, so the tables below can name categories by key instead
// of by id. The transparent comparator lets find take a string_view without building a string. The
// callers dereference the find result directly, so a key added to one of those tables has to exist
// in spending_category.
std::expected<Categories, std::string> system_categories(vault::Database& db) {
    auto rows = spending::query(db, 2,
                                "SELECT SystemKey, Id FROM spending_category WHERE SystemKey IS "
                                "NOT NULL");
    if (!rows) return std::unexpected(rows.error().detail);
    Categories out;
    for (const auto& r : *rows) out.emplace(spending::as_text(r[0]), spending::as_int(r[1]));
    // A short list means the ledger's own categories were not set up. Stopping here gives a
    // readable error before any booking is tried.
    if (out.size() < 20) return std::unexpected("the ledger's categories are missing");
    return out;
}

// A kind of everyday spending: how often, how much, where.
struct Habit {
    std::string_view category;
    // Divided by 7 to give the chance on a single day, so a habit is booked at most once a day.
    // Fuel at 0.7 comes to 0.1, about one booking every ten days.
    double per_week;  // expected bookings a week
    // The amount is mean + sd * a standard normal draw, then raised to floor if it falls below.
    // All three are in dollars; abroad the drawn amount is converted but the floor is used as it
    // stands.
    double mean, sd, floor;
    // One of the four is picked with equal chance, so a name listed twice is met twice as often:
    // half of the fuel bookings go to Shell Station. The pick's range of 0 to 3 must follow the
    // array's size.
    std::array<std::string_view, 4> payees;
};

// The order is part of the generated data. Every habit draws from the same random stream in turn,
// so inserting, removing or moving a row changes the bookings after it for the same seed.
constexpr Habit kHabits[] = {
    {"groceries",
     2.2,
     64,
     24,
     6,
     {"FreshMart", "Green Grocer", "City Supermarket", "Farmers Market"}},
    {"eating_out",
     1.4,
     31,
     14,
     6,
     {"Luigi's Trattoria", "Noodle Bar", "Corner Café", "Burger Shack"}},
    {"fuel", 0.7, 54, 9, 20, {"Shell Station", "BP Express", "Shell Station", "Texaco"}},
    {"entertainment",
     0.35,
     28,
     12,
     8,
     {"Cinema City", "Bowling Lanes", "Concert Hall", "Book Nook"}},
    {"clothing", 0.25, 74, 35, 15, {"Urban Outfit", "Shoe Palace", "Denim Co", "Sports World"}},
    {"health", 0.2, 26, 12, 5, {"Pharmacy Plus", "Dental Care", "Pharmacy Plus", "Optics Studio"}},
    {"transport", 0.3, 18, 7, 3, {"Metro Card", "Taxi Go", "Bike Share", "Taxi Go"}},
};

// Writes one booking through the ledger's own create call and keeps only success or failure; the
// created transaction is not needed by any caller here.
DemoStep book(DemoContext& ctx, json::object body) {
    auto r = spending::create_transaction(ctx.db, body);
    if (!r) return std::unexpected("booking not written: " + r.error().detail);
    return {};
}

// Saves the recurring items with start dates in the past, moves their next due date back to that
// start, and then lets one due run produce the occurrences up to today. Nothing random is drawn,
// so editing the items leaves the everyday spending unchanged.
DemoStep add_recurring(DemoContext& ctx, const Categories& cat) {
    const Day today = ctx.options.today;
    // The items are anchored to the month in which the history begins, not to its first day. If
    // that day is the 15th, an item set for the 1st starts two weeks before the everyday bookings
    // do.
    const auto start_month = [&] {
        const auto ymd = std::chrono::year_month_day(today - days(kHistoryDays));
        return ymd.year() / ymd.month();
    }();
    // Days up to 28 exist in every month. A larger one could roll over into the next month,
    // depending on the month the history starts in.
    auto on = [&](int day_of_month) {
        return spending::format_day(
            Day(start_month / std::chrono::day(static_cast<unsigned>(day_of_month))));
    };
    const auto& a = ctx.accounts;
    struct Item {
        // The balance query further down shows how the kinds count: 1 takes money out of the
        // account, 2 brings it in, and 3 moves it from the account to the target.
        int kind;
        std::int64_t account;
        // Set for the transfers alone; the other kinds send no TargetAccountId at all.
        std::optional<std::int64_t> target;
        std::string_view category;
        std::string_view amount;
        std::string_view payee;
        int frequency, interval;
        std::string start;
        // True lets the due run book the occurrences itself; false leaves them for the user to
        // confirm.
        bool auto_post;
    };
    const Item items[] = {
        {2, a.checking_usd, {}, "salary", "5240.00", "Northwind Ltd payroll", 3, 1, on(1), true},
        {1, a.checking_usd, {}, "housing", "1850.00", "Maple Street Apartments", 3, 1, on(1), true},
        {1, a.checking_usd, {}, "utilities", "96.40", "City Power & Light", 3, 1, on(12), true},
        {1, a.checking_usd, {}, "phone_internet", "79.99", "FiberNet", 3, 1, on(18), true},
        {1, a.checking_usd, {}, "insurance", "142.50", "SafeHome Insurance", 3, 1, on(5), true},
        {1, a.checking_usd, {}, "entertainment", "15.49", "StreamFlix", 3, 1, on(9), true},
        {1,
         a.checking_usd,
         {},
         "insurance",
         "612.00",
         "AutoShield car insurance",
         4,
         1,
         on(20),
         true},
        {3, a.checking_usd, a.savings_usd, "", "500.00", "Monthly savings", 3, 1, on(2), true},
        {3, a.checking_usd, a.card_eur, "", "100.00", "Euro card top-up", 3, 3, on(3), true},
        {2,
         a.savings_usd,
         {},
         "interest_dividends",
         "21.35",
         "Savings interest",
         3,
         3,
         on(27),
         true},
        // Confirmed by hand: the recent ones wait as pending occurrences.
        {1,
         a.checking_usd,
         {},
         "health",
         "39.00",
         "Peak Fitness gym",
         3,
         1,
         spending::format_day(today - days(40)),
         false},
        {1,
         a.checking_usd,
         {},
         "utilities",
         "62.40",
         "City Water",
         3,
         2,
         spending::format_day(today - days(6)),
         false},
    };
    for (const auto& item : items) {
        json::object body{
            {"Kind", item.kind},     {"AccountId", item.account},   {"Amount", item.amount},
            {"Payee", item.payee},   {"Frequency", item.frequency}, {"Interval", item.interval},
            {"StartOn", item.start}, {"AutoPost", item.auto_post},  {"Active", true},
            {"RemindDaysBefore", 3}};
        if (item.target) body["TargetAccountId"] = *item.target;
        // A transfer row names no category, so the lookup is skipped and CategoryId is left out of
        // the record.
        if (!item.category.empty()) body["CategoryId"] = cat.find(item.category)->second;
        // The id is kept because the statement that follows has to address this very row.
        auto id = checked(spending::save_recurring(ctx.db, body), "recurring item");
        if (!id) return std::unexpected(id.error());
        // An item is due from the day the vault's day sees as its start, as if it had been entered
        // then: the due run books (or queues) every occurrence since.
        if (auto r = spending::run(ctx.db,
                                   "UPDATE spending_recurring SET NextDueOn = StartOn "
                                   "WHERE Id = ?",
                                   {*id});
            !r)
            return std::unexpected("recurring item not written: " + r.error().detail);
    }
    // One run covers all items, so it comes after the loop, when every NextDueOn has been moved
    // back. Run earlier, it would miss the items not yet saved.
    if (auto r = checked(spending::generate_due(ctx.db, today), "due occurrences"); !r)
        return std::unexpected(r.error());
    return {};
}

// Walks the history day by day and books what the random draws decide. The result depends on the
// seed, on today and on the order of the draws, so a new draw anywhere in the loop changes
// everything after it.
DemoStep add_everyday(DemoContext& ctx, DemoRandom& rnd, const Categories& cat) {
    const Day today = ctx.options.today;
    const Day first = today - days(kHistoryDays);
    // Both ends are included, so the loop covers kHistoryDays + 1 days and today gets its habits
    // like any other day.
    for (Day d = first; d <= today; d += days(1)) {
        const auto ymd = std::chrono::year_month_day(d);
        const bool december = ymd.month() == std::chrono::December;
        // A summer trip to Europe each year: two weeks of spending on the euro card.
        const bool abroad = ymd.month() == std::chrono::July && unsigned(ymd.day()) >= 10 &&
                            unsigned(ymd.day()) < 24;
        for (const auto& h : kHabits) {
            // The other habits pause during the trip. They are skipped before their chance is
            // drawn, so they use no random numbers on those days.
            if (abroad && h.category != "eating_out" && h.category != "groceries") continue;
            const double seasonal = december && h.category == "groceries" ? 1.3 : 1.0;
            if (!rnd.chance(h.per_week / 7.0)) continue;
            // The season scales the whole draw, spread included: the December groceries mean is 64
            // * 1.3 = 83.20. The floor is not scaled.
            const double amount = (h.mean + h.sd * rnd.normal()) * seasonal;
            // Abroad the amount is turned into euros at a fixed 0.9, so a grocery bill of 64
            // dollars is booked as 57.60 on the euro card. The payee is fixed there too, and no
            // pick is drawn.
            json::object body{
                {"Kind", 1},
                {"AccountId", abroad ? ctx.accounts.card_eur : ctx.accounts.checking_usd},
                {"CategoryId", cat.find(h.category)->second},
                {"Amount", amount_text(abroad ? amount * 0.9 : amount, h.floor)},
                {"OccurredOn", spending::format_day(d)},
                {"Payee", abroad ? std::string_view("Marché Central")
                                 : h.payees[static_cast<std::size_t>(rnd.pick(0, 3))]}};
            if (auto r = book(ctx, std::move(body)); !r) return r;
        }
        // Runs once per trip, on its first day, for the costs that come on top of the daily
        // habits.
        if (abroad && unsigned(ymd.day()) == 10) {
            // Only the hotel varies, by one draw per trip around 980; the rail fare is the same
            // each year. Both are euro amounts, since they are booked on the euro card.
            const std::pair<std::string_view, double> trip[] = {
                {"Hotel Lumière", 980.0 + 120 * rnd.normal()}, {"EuroRail", 164.0}};
            for (const auto& [payee, amount] : trip)
                if (auto r = book(ctx, {{"Kind", 1},
                                        {"AccountId", ctx.accounts.card_eur},
                                        {"CategoryId", cat.find("travel")->second},
                                        {"Amount", amount_text(amount, 50)},
                                        {"OccurredOn", spending::format_day(d)},
                                        {"Payee", payee},
                                        {"Memo", "Summer holiday"}});
                    !r)
                    return r;
            // The euro card is topped up for the trip from savings, at the day's rate.
            if (auto r = book(ctx, {{"Kind", 3},
                                    {"AccountId", ctx.accounts.savings_usd},
                                    {"TargetAccountId", ctx.accounts.card_eur},
                                    {"Amount", "1500.00"},
                                    {"OccurredOn", spending::format_day(d - days(3))},
                                    {"Memo", "Holiday money"}});
                !r)
                return r;
        }
        // Three gifts on a single December day, each with its own draw around 60. A draw of -2
        // gives 60 - 70 = -10, which the floor lifts to 15.
        if (december && unsigned(ymd.day()) == 15)
            for (const auto payee : {"Toy Kingdom", "Book Nook", "Red Cross"})
                if (auto r = book(ctx, {{"Kind", 1},
                                        {"AccountId", ctx.accounts.checking_usd},
                                        {"CategoryId", cat.find("gifts_donations")->second},
                                        {"Amount", amount_text(60 + 35 * rnd.normal(), 15)},
                                        {"OccurredOn", spending::format_day(d)},
                                        {"Payee", payee}});
                    !r)
                    return r;
        // Now and then a small side income.
        if (rnd.chance(1.0 / 45))
            if (auto r = book(ctx, {{"Kind", 2},
                                    {"AccountId", ctx.accounts.checking_usd},
                                    {"CategoryId", cat.find("business")->second},
                                    {"Amount", amount_text(180 + 90 * rnd.normal(), 40)},
                                    {"OccurredOn", spending::format_day(d)},
                                    {"Payee", "Freelance design"}});
                !r)
                return r;
    }
    // Today always has a booking of its own, so the day's view is never empty.
    return book(ctx, {{"Kind", 1},
                      {"AccountId", ctx.accounts.checking_usd},
                      {"CategoryId", cat.find("groceries")->second},
                      {"Amount", amount_text(23 + 6 * rnd.normal(), 5)},
                      {"OccurredOn", spending::format_day(today)},
                      {"Payee", "Corner Bakery"}});
}

// Saves default limits for six categories, then limits tied to one month. Groceries has both
// kinds, 560.00 by default and 650.00 for the current month, so the budget view has an exception
// to show.
DemoStep add_budgets(DemoContext& ctx, const Categories& cat) {
    const auto ymd = std::chrono::year_month_day(ctx.options.today);
    const auto month = ymd.year() / ymd.month();
    const std::string this_month = spending::format_month(month);
    // The step back is taken on year and month without a day, so January goes to December of the
    // year before and the 31st causes no invalid date.
    const std::string last_month = spending::format_month(month - std::chrono::months(1));
    struct Limit {
        std::string_view category;
        std::string month;  // empty: the default of every month
        std::string_view limit;
    };
    const Limit limits[] = {
        {"groceries", "", "560.00"},
        {"eating_out", "", "220.00"},
        {"fuel", "", "180.00"},
        {"entertainment", "", "90.00"},
        {"clothing", "", "120.00"},
        {"transport", "", "80.00"},
        {"groceries", this_month, "650.00"},
        {"health", this_month, "100.00"},
        {"travel", last_month, "400.00"},
    };
    for (const auto& l : limits) {
        json::object body{{"CategoryId", cat.find(l.category)->second}, {"Limit", l.limit}};
        // A default limit is sent with an explicit null month, so the field is present in every
        // record.
        body["Month"] = l.month.empty() ? json::value(nullptr) : json::value(l.month);
        if (auto r = checked(spending::save_budget(ctx.db, body), "budget"); !r) return r;
    }
    return {};
}

}  // namespace

// Month-end balances of the household accounts as their bookings leave them, so the month view's
// balance check finds nothing unexplained; the current month's is today's.
DemoStep add_household_balances(DemoContext& ctx) {
    const auto* table = entities::find_entity(entities::kAccountState);
    if (!table) return std::unexpected("no account state records");
    const Day today = ctx.options.today;
    const auto first = std::chrono::year_month_day(today - days(kHistoryDays));
    // Each account is computed on its own from its opening balance, so a transfer between two of
    // them is seen once as money out and once as money in.
    for (const auto account :
         {ctx.accounts.checking_usd, ctx.accounts.savings_usd, ctx.accounts.card_eur}) {
        // The row with the highest id is taken as the opening balance. This step must therefore
        // run once, after the accounts were created and before other states are added for them; a
        // second run would start from its own last month end.
        auto opening = spending::query(
            ctx.db, 1,
            "SELECT Balance FROM account_state WHERE AccountId = ? ORDER BY Id DESC LIMIT 1",
            {account});
        if (!opening || opening->empty()) return std::unexpected("no opening balance");
        const auto start = spending::parse_money(spending::as_text(opening->front()[0]));
        if (!start) return std::unexpected("no opening balance");
        // The first month end is never earlier than the opening state, which is dated the day
        // before the history begins. The loop ends with the month that contains today.
        for (auto month = first.year() / first.month(); spending::first_day(month) <= today;
             month += std::chrono::months(1)) {
            const std::string day =
                spending::format_day(std::min(spending::last_day(month), today));
            // The sum runs from the first booking up to the day, not over one month, so nothing is
            // carried between rounds. A transfer into the account counts its TargetAmount when
            // there is one, because the two accounts may differ in currency. Only rows with Status
            // 1 that are not voided count.
            auto flow = spending::query(ctx.db, 1, R"sql(
SELECT COALESCE(SUM(CASE WHEN Kind = 2 AND AccountId = ?1 THEN Amount
                         WHEN Kind IN (1, 3) AND AccountId = ?1 THEN -Amount
                         WHEN Kind = 3 AND TargetAccountId = ?1 THEN COALESCE(TargetAmount, Amount)
                         ELSE 0 END), 0)
FROM spending_txn WHERE Status = 1 AND Voided = 0 AND OccurredOn <= ?2)sql",
                                        {account, day});
            if (!flow || flow->empty()) return std::unexpected("the ledger cannot be read");
            // Both parts are in the ledger's money units, so the addition is exact. An opening of
            // 4200.00 with a salary of 5240.00 and rent of 1850.00 gives 7590.00.
            const auto balance =
                spending::format_money(*start + spending::as_int(flow->front()[0]));
            auto id = entities::insert_record(ctx.db, *table,
                                              {{"AccountId", account},
                                               {"Date", day + "T23:59:00Z"},
                                               {"Balance", balance},
                                               {"Equity", balance}},
                                              ctx.now);
            if (!id) return std::unexpected("account state not written: " + id.error().message);
        }
    }
    return {};
}

// Needs the account ids that the reference step puts into the context, and the ledger's system
// categories. Only the everyday part draws from the Ledger stream, so recurring items and budgets
// can change without disturbing it.
DemoStep add_ledger(DemoContext& ctx) {
    auto rnd = random_for(ctx.options.seed, Stream::Ledger);
    auto cat = system_categories(ctx.db);
    if (!cat) return std::unexpected(cat.error());
    if (auto r = add_everyday(ctx, rnd, *cat); !r) return r;
    if (auto r = add_recurring(ctx, *cat); !r) return r;
    return add_budgets(ctx, *cat);
}

}  // namespace brevant::engine::demo
