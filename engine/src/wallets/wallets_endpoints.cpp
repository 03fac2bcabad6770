/*
 * Answers the wallet requests: wallets with their totals, the split of assets by currency, storing
 * an account balance, and reading one setting. The two reports share load_rates and load_balances,
 * convert each account through to_reporting and add up in Decimal, turning to text or double only
 * for the reply. Accounts that no rate converts stay out of the converted sums and are marked in
 * the reply. Each handler opens the database itself and returns early with a problem response.
 */
#include "wallets/wallets_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <map>

#include "entities/request_support.hpp"
#include "settings/settings_schema.hpp"
#include "vault/records.hpp"
#include "wallets/valuation.hpp"

namespace brevant::engine::wallets {

namespace json = boost::json;
using boost::asio::awaitable;
using entities::open_db;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// Account types whose money counts as crypto in the asset distribution.
constexpr int kCryptoStableType = 2;
constexpr int kCryptoType = 3;

struct AccountBalance {
    std::int64_t id = 0;
    std::int64_t wallet_id = 0;
    int typ = 0;
    std::string currency;
    Decimal balance;
};

Response vault_failure() {
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}

// Prices that do not parse become nullopt, which mid_price treats as absent, so one bad row does
// not fail the request. A database error does, through the outer expected.
std::expected<std::vector<Rate>, std::string> load_rates(vault::Database& db) {
    auto stmt = db.prepare("SELECT C1, C2, Ratebid, Rateask FROM rates WHERE Retired = 0");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<Rate> out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        out.push_back({stmt->column_text(0), stmt->column_text(1),
                       Decimal::parse(stmt->column_text(2)), Decimal::parse(stmt->column_text(3))});
    }
    return out;
}

// The inner query picks the newest state by Date, with the highest Id deciding among equal dates.
// ?1 is 1 to include retired accounts, which makes the WHERE true for each row; with 0 the Retired
// test decides.
std::expected<std::vector<AccountBalance>, std::string> load_balances(vault::Database& db,
                                                                      bool show_retired) {
    auto stmt = db.prepare(
        "SELECT a.Id, a.WalletId, a.Typ, c.Name, (SELECT s.Balance FROM account_state s WHERE "
        "s.AccountId = a.Id ORDER BY s.Date DESC, s.Id DESC LIMIT 1) FROM account a JOIN currency "
        "c ON c.Id = a.CurrencyId WHERE ?1 OR a.Retired = 0 ORDER BY a.Id");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind({std::int64_t{show_retired ? 1 : 0}}); !b)
        return std::unexpected(b.error());
    std::vector<AccountBalance> out;
    for (;;) {
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // A balance that does not parse counts as 0, so the account stays in the list and adds
        // nothing.
        out.push_back({stmt->column_int(0), stmt->column_int(1),
                       static_cast<int>(stmt->column_int(2)), stmt->column_text(3),
                       Decimal::parse(stmt->column_text(4)).value_or(Decimal())});
    }
    return out;
}

// Makes two passes, accounts first and wallet rows second, because a wallet's fraction needs the
// finished grand total.
awaitable<Response> list_wallets(Services& s, Request& req) {
    auto db = open_db(s);
    if (!db) co_return db.error();
    const bool show_retired = entities::query_flag(req, "showRetired");
    auto rates = load_rates(**db);
    auto balances = load_balances(**db, show_retired);
    if (!rates || !balances) co_return vault_failure();
    std::map<std::int64_t, Decimal> totals;
    std::map<std::int64_t, int> unconverted;
    Decimal grand;
    for (const auto& a : *balances) {
        auto value = to_reporting(a.balance, a.currency, *rates);
        // Left out of both sums but counted, so the reply can show that a wallet's balance is
        // incomplete.
        if (!value) {
            ++unconverted[a.wallet_id];
            continue;
        }
        totals[a.wallet_id] = totals[a.wallet_id] + *value;
        grand = grand + *value;
    }
    auto stmt = (*db)->prepare(
        "SELECT Id, Name, Shortname, Retired FROM wallet WHERE ?1 OR Retired = 0 ORDER BY Id");
    if (!stmt) co_return vault_failure();
    if (auto b = stmt->bind({std::int64_t{show_retired ? 1 : 0}}); !b) co_return vault_failure();
    json::array rows;
    for (;;) {
        auto more = stmt->step();
        if (!more) co_return vault_failure();
        if (!*more) break;
        const auto id = stmt->column_int(0);
        // A wallet with no converted accounts gets a zero total, since operator[] adds a default
        // Decimal; its count below works the same way.
        const Decimal total = totals[id];
        // A share of the whole as a fraction (0.25 is a quarter), four decimals.
        const auto percent = grand.is_zero() || grand.is_negative()
                                 ? Decimal()
                                 : total.divided(grand, 4).value_or(Decimal());
        // Balance goes out as text with two decimals and Percent as a number: 50 of 200 gives
        // 0.25, where share_percent would give 25.
        rows.push_back(json::object{{"Id", id},
                                    {"Name", stmt->column_text(1)},
                                    {"Shortname", stmt->column_text(2)},
                                    {"Retired", stmt->column_int(3) != 0},
                                    {"Balance", total.fixed(kTotalScale)},
                                    {"Currency", kReportingCurrency},
                                    {"Percent", percent.approx()},
                                    {"UnconvertedAccounts", unconverted[id]}});
    }
    co_return server::json_response(rows);
}

// Groups the accounts of one kind by currency, leaving out retired ones. Shares are relative to
// the chosen kind alone and have to wait until total is complete, hence the second loop.
awaitable<Response> assets_distribution(Services& s, Request& req) {
    auto kind = entities::path_number(req, "type");
    if (!kind) co_return kind.error();
    if (*kind != 0 && *kind != 1)
        co_return server::problem(status::bad_request,
                                  "type must be 0 (currencies) or 1 (crypto).");
    auto db = open_db(s);
    if (!db) co_return db.error();
    auto rates = load_rates(**db);
    auto balances = load_balances(**db, false);
    if (!rates || !balances) co_return vault_failure();
    struct Slice {
        Decimal balance;
        // Zero to start with; null means that no rate converts the currency. Once reset it stays
        // null, as the sum below adds only to an existing value.
        std::optional<Decimal> value = Decimal();
    };
    std::map<std::string, Slice> slices;
    Decimal total;
    for (const auto& a : *balances) {
        const bool crypto = a.typ == kCryptoStableType || a.typ == kCryptoType;
        // Keeps the account when both sides agree: type 3 with kind 0 is true != false and is
        // skipped, type 1 with kind 0 is false != false and stays.
        if (crypto != (*kind == 1)) continue;
        auto& slice = slices[a.currency];
        slice.balance = slice.balance + a.balance;
        auto value = to_reporting(a.balance, a.currency, *rates);
        if (!value) {
            slice.value.reset();
            continue;
        }
        if (slice.value) slice.value = *slice.value + *value;
        total = total + *value;
    }
    json::array out;
    for (const auto& [currency, slice] : slices) {
        json::object item{{"Name", currency},
                          {"Balance", slice.balance.text()},
                          {"Currency", kReportingCurrency}};
        if (slice.value) {
            item["Value"] = slice.value->fixed(kTotalScale);
            item["SharePercentValue"] = share_percent(*slice.value, total).approx();
        } else {
            // No rate converts this currency: shown, but without a share.
            item["Value"] = nullptr;
            item["SharePercentValue"] = nullptr;
        }
        out.push_back(std::move(item));
    }
    co_return server::json_response(out);
}

// Adds a new account state and leaves older ones alone, which is why load_balances looks for the
// newest. The write right is checked before the body is parsed, and the input before the database
// is opened.
awaitable<Response> put_account_state(Services& s, Request& req) {
    if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
    auto body = server::parse_object_body(req);
    if (!body) co_return body.error();
    const auto* account = body->if_contains("AccountId");
    if (!account || !account->is_int64())
        co_return server::problem(status::bad_request, "AccountId must be a whole number.");
    const auto* balance_v = body->if_contains("Balance");
    std::optional<Decimal> balance;
    // A string keeps its digits, within parse's limits, while a JSON number with a fraction has
    // already become a double. Other types, and integers beyond int64, leave balance empty and are
    // refused below.
    if (balance_v && balance_v->is_string()) balance = Decimal::parse(balance_v->as_string());
    if (balance_v && balance_v->is_int64()) balance = Decimal::from_int(balance_v->as_int64());
    if (balance_v && balance_v->is_double()) balance = Decimal::from_double(balance_v->as_double());
    if (!balance) co_return server::problem(status::bad_request, "Balance must be a number.");
    auto db = open_db(s);
    if (!db) co_return db.error();
    const auto* table = entities::find_entity(entities::kAccountState);
    json::object state{{"AccountId", account->as_int64()}, {"Balance", balance->text()}};
    state["Equity"] = balance->text();
    // A null Date is treated like a missing one and not passed on.
    if (const auto* date = body->if_contains("Date"); date && !date->is_null())
        state["Date"] = *date;
    co_return entities::in_transaction(**db, [&] {
        auto id = entities::insert_record(**db, *table, state, entities::wall_now_text(**db));
        if (!id) return entities::store_problem(id.error());
        // Read back by its new id, so the reply shows the row as stored and not just the fields
        // set above.
        auto row = entities::read_record(**db, *table, *id);
        if (!row) return entities::store_problem(row.error());
        return server::json_response(*row);
    });
}

awaitable<Response> global_prop(Services& s, Request& req) {
    const auto& name = req.params.at("name");
    auto db = open_db(s);
    if (!db) co_return db.error();
    // There are two layers: the outer error is a failed read and gives 500, an empty optional is
    // an unknown name and gives 404.
    auto value = vault::find_setting(**db, name);
    if (!value) co_return vault_failure();
    if (!*value)
        co_return server::problem(status::not_found, "There is no setting named " + name + ".");
    // A secret that has a value is answered with the mask; an empty one falls through and returns
    // as empty, so a caller can tell it is not set.
    if (settings::is_secret_key(name) && !(*value)->empty())
        co_return server::text_response(std::string(settings::kSecretMask));
    co_return server::text_response(**value);
}

}  // namespace

// Stops at the first route the router refuses and passes its error on. The handlers keep a
// reference to s, so s has to outlive the router; as coroutines they also take req by reference,
// so the request must live until the answer is done.
std::expected<void, std::string> register_wallets_endpoints(server::Router& router, Services& s) {
    // The value of one settings row, as text; secrets only through the settings reveal.
    if (auto r = router.add(verb::get, "/api/wallets/GetGlobalProp/{name}", Access::Token,
                            [&s](Request& req) { return global_prop(s, req); });
        !r)
        return r;
    if (auto r = router.add(verb::get, "/api/wallets", Access::Token,
                            [&s](Request& req) { return list_wallets(s, req); });
        !r)
        return r;
    if (auto r = router.add(verb::put, "/api/wallets/Put", Access::Token,
                            [&s](Request& req) { return put_account_state(s, req); });
        !r)
        return r;
    return router.add(verb::get, "/api/wallets/AssetsDistribution", Access::Token,
                      [&s](Request& req) { return assets_distribution(s, req); });
}

}  // namespace brevant::engine::wallets
