/*
 * Serves the HTTP requests about trading records and handles two kinds of hub frames that read or
 * edit open positions. Typically a request opens the vault, its parameters are checked and
 * normalised, a store function runs the SQL, and the rows or a Failure become the response. The
 * history import also parses its upload on a worker pool, so it opens the vault again and compares
 * generations before it writes. Registration claims the hub frame types first and adds routes only
 * when both were accepted.
 */
#include "trading/trading_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <map>

#include "backtest/multipart.hpp"
#include "contract/off_thread.hpp"
#include "entities/request_support.hpp"
#include "log/log.hpp"
#include "trading/history_import.hpp"
#include "trading/trading_rules.hpp"
#include "trading/trading_store.hpp"
#include "vault/records.hpp"

namespace brevant::engine::trading {

namespace asio = boost::asio;
namespace json = boost::json;
using asio::awaitable;
using server::Access;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;
using trading_history::Decimal;

namespace {

// Hub frame types: 14 is only sent, 6 is only answered, and 4 is both received as an edit and
// broadcast as the stored result. The failure texts in register_trading_endpoints spell out 6 and
// 4 as digits, so they must change along with these.
inline constexpr int kAccountStateType = 14;
inline constexpr int kOpenPositionsType = 6;
inline constexpr int kPositionChangedType = 4;
inline constexpr std::string_view kDefaultDaysBack = "365";
inline constexpr std::int64_t kMaxSymbolCount = 500;

Response answer(const Failure& f) {
    return server::problem(static_cast<status>(f.status), f.detail, f.code, f.params);
}

std::string today(vault::Database& db) {
    return entities::wall_now_text(db).substr(0, 10);
}

// An empty value counts as absent, so ?from= leaves the period open just as a missing from does.
std::optional<std::string> query_value(const Request& req, std::string_view name) {
    auto it = req.query.find(std::string(name));
    if (it == req.query.end() || it->second.empty()) return std::nullopt;
    return it->second;
}

// Both ends are optional, and the loop fills them through pointers into the local range. ranged()
// later treats the end as exclusive: from 2024-03-01 to 2024-03-02 covers the first of March only,
// and equal ends pass here but match no rows.
std::expected<TimeRange, Response> range_of(const Request& req) {
    TimeRange range;
    for (auto [name, slot] : {std::pair{"from", &range.from}, std::pair{"to", &range.to}}) {
        auto text = query_value(req, name);
        if (!text) continue;
        auto t = wall_time(*text);
        if (!t)
            return std::unexpected(server::problem(
                status::bad_request,
                fmt::format("\"{}\" is not a date and time (yyyy-MM-ddTHH:mm:ss).", *text),
                "trading.bad_time", {{"value", *text}}));
        *slot = *t;
    }
    // Both ends are text in one fixed form with the year first, so comparing them as strings
    // compares the times.
    if (range.from && range.to && *range.from > *range.to)
        return std::unexpected(server::problem(status::bad_request,
                                               "The start of the period is after its end.",
                                               "trading.range_reversed"));
    return range;
}

Response json_text(std::string body) {
    Response r;
    r.body = std::move(body);
    return r;
}

Response no_terminal() {
    return server::problem(status::service_unavailable,
                           "No trading terminal is connected; nothing was changed.",
                           "trading.no_terminal");
}

// A history file the readers refuse: the reader's code and values with the file named; a
// refusal without a code of the history's own keeps the general one.
Response refused(const std::string& file, trading_history::Refusal why) {
    const auto detail = fmt::format("{}: {}", file, why.text);
    if (!why.code.starts_with("trading.history.")) {
        why.code = "trading.import_refused";
        why.params = {{"reason", why.text}};
    }
    // Set after the replacement above, which would otherwise wipe it, so both kinds of refusal
    // name the file.
    why.params["file"] = file;
    return server::problem(status::unprocessable_entity, detail, why.code, std::move(why.params));
}

json::object counts_json(const ImportCounts& c, const ReadHistory& read) {
    json::array problems;
    for (const auto& p : read.problems)
        problems.push_back(json::object{
            {"Line", p.line}, {"Reason", p.reason}, {"Code", p.code}, {"Params", p.params}});
    return json::object{
        {"DealsAdded", c.deals_added},         {"DealsDuplicate", c.deals_duplicate},
        {"PositionsAdded", c.positions_added}, {"PositionsDuplicate", c.positions_duplicate},
        {"OpenPositions", c.open_positions},   {"RowsSkipped", read.rows_skipped},
        {"Problems", std::move(problems)}};
}

// Shared by the hub broadcast and the figures for today, so both send the same member names.
// Amounts travel as text, which keeps them out of binary floating point.
json::object account_state_json(const TradingAccount& a, Decimal balance, Decimal equity) {
    return json::object{{"AccountId", a.id},
                        {"Number", a.number},
                        {"Description", a.description},
                        {"Balance", balance.to_string(2)},
                        {"Equity", equity.to_string(2)}};
}

template <class Map, class Key>
Decimal value_or_zero(const Map& m, const Key& k) {
    auto it = m.find(k);
    return it == m.end() ? Decimal{} : it->second;
}

// When checked_add yields no sum, the left operand comes back unchanged. Running totals are
// therefore passed first: a term that does not fit is left out and the total so far survives.
Decimal add(Decimal a, Decimal b) {
    return statements::checked_add(a, b).value_or(a);
}

struct TodayFigures {
    json::array accounts;
    Decimal gain, start;
};

// Combines three queries by account id. The opening balance is not stored but worked back from the
// latest one: with a balance of 1050.00 and a gain of 50.00 today, start is 1000.00 and the
// percentage is 5.00. A failure in one query ends the whole computation.
Result<TodayFigures> today_figures(vault::Database& db) {
    const std::string from = today(db) + "T00:00:00";
    auto gains = trade_gains_since(db, from);
    if (!gains) return std::unexpected(gains.error());
    auto states = latest_states(db);
    if (!states) return std::unexpected(states.error());
    std::map<std::int64_t, Decimal> gain_of, balance_of, equity_of;
    for (const auto& g : *gains) gain_of[g.account_id] = g.gain;
    for (const auto& s : *states) {
        balance_of[s.account_id] = s.balance;
        equity_of[s.account_id] = s.equity;
    }
    auto accounts = trading_accounts(db);
    if (!accounts) return std::unexpected(accounts.error());
    TodayFigures out;
    for (const auto& a : *accounts) {
        // Accounts without a gain today or without a recorded state are missing from the maps and
        // count as zero, but they still appear in the list.
        const Decimal gain = value_or_zero(gain_of, a.id);
        const Decimal balance = value_or_zero(balance_of, a.id);
        const Decimal start = add(balance, gain.negated());
        out.gain = add(out.gain, gain);
        out.start = add(out.start, start);
        json::object o = account_state_json(a, balance, value_or_zero(equity_of, a.id));
        o["Id"] = a.id;
        o["Retired"] = a.retired;
        o["TodayGain"] = gain.to_string(2);
        o["DailyProfitPercent"] = percent_text(gain, start);
        out.accounts.push_back(std::move(o));
    }
    return out;
}

// Change since the last state before today, summed per account type (0 checking, 1 trading,
// 2 stablecoin, 3 crypto), with the balances before it.
Result<std::map<std::int64_t, std::pair<Decimal, Decimal>>> state_changes(vault::Database& db) {
    const std::string from = today(db) + "T00:00:00";
    // Two lookups for each account that is not retired: its newest balance, and its newest balance
    // dated before today's midnight. Dates compare as text, and equal dates are settled by the
    // higher Id.
    auto rows_stmt = db.reuse(
        "SELECT a.Typ, (SELECT s.Balance FROM account_state s WHERE s.AccountId = a.Id ORDER BY "
        "s.Date DESC, s.Id DESC LIMIT 1), (SELECT s.Balance FROM account_state s WHERE "
        "s.AccountId = a.Id AND s.Date < ?1 ORDER BY s.Date DESC, s.Id DESC LIMIT 1) FROM "
        "account a WHERE a.Retired = 0");
    if (!rows_stmt) return std::unexpected(storage_failure(rows_stmt.error()));
    if (auto b = (*rows_stmt)->bind({from}); !b) return std::unexpected(storage_failure(b.error()));
    std::map<std::int64_t, std::pair<Decimal, Decimal>> out;
    for (;;) {
        auto more = (*rows_stmt)->step();
        if (!more) return std::unexpected(storage_failure(more.error()));
        if (!*more) break;
        const auto typ = (*rows_stmt)->column_int(0);
        auto now = trading_history::report_number((*rows_stmt)->column_text(1));
        auto before = trading_history::report_number((*rows_stmt)->column_text(2));
        if (!now) continue;
        // Without an earlier balance the current one stands in for it, so a first state of 500.00
        // recorded today gives a change of 0.00 on a base of 500.00 and not a gain of 500.00.
        const Decimal prior = before.value_or(*now);
        auto& slot = out[typ];
        // Going from 1000.00 to 1200.00 adds 200.00 to the change and 1000.00 to the base.
        slot.first = add(slot.first, add(*now, prior.negated()));
        slot.second = add(slot.second, prior);
    }
    return out;
}

// Handlers made by handler() hold a bare this, and only the import route holds the shared_ptr.
// That route's handler therefore keeps the Area alive for the others and must live as long as they
// do. The services are held by reference and must outlive them all.
class Area {
  public:
    explicit Area(Services& s) : s_(s) {}

    template <class Fn>
    server::Handler handler(Fn fn) {
        // The lambda itself is the coroutine, so this and fn stay in the closure and are not
        // copied into the coroutine frame: the stored handler must outlive the awaitable it
        // returned.
        return [this, fn](Request& req) -> awaitable<Response> {
            auto db = entities::open_db(s_);
            if (!db) co_return db.error();
            co_return fn(**db, req);
        };
    }

    // The write right, the account and the upload are checked in turn before the costly parsing
    // starts. Parsing runs on the pool, while the database is used only before and after it.
    awaitable<Response> import(Request& req) {
        auto db = entities::open_db(s_);
        if (!db) co_return db.error();
        if (auto refused = entities::refuse_unless(req, entities::Right::Write)) co_return *refused;
        auto id = entities::path_number(req, "accountId");
        if (!id) co_return id.error();
        auto account = find_account(**db, *id);
        if (!account) co_return answer(account.error());
        auto upload = backtest::multipart_file(req.body, "file");
        if (!upload)
            co_return server::problem(status::bad_request, upload.error().text,
                                      upload.error().code);
        // Noted before the wait, because the vault can be switched while the coroutine is
        // suspended.
        const auto generation = s_.vaults.generation();
        const std::string name = upload->name;
        // The job owns copies of the name and the bytes, so it does not depend on the request's
        // body while it runs on the pool.
        auto job = [name, bytes = std::string(upload->bytes)] {
            return read_history_file(name, bytes);
        };
        auto read = co_await off_thread(s_.pool, std::move(job));
        if (!read) co_return refused(name, std::move(read.error()));
        if (auto ok = check_account(*read, *account); !ok)
            co_return server::problem(status::unprocessable_entity, ok.error(),
                                      "trading.account_mismatch",
                                      {{"report", read->login}, {"account", account->number}});
        // The database from before the wait may no longer be the open one, so it is fetched again.
        // A changed generation ends the import with a conflict, because the account was looked up
        // in the earlier vault and its id need not mean the same account here.
        auto current = entities::open_db(s_);
        if (!current || s_.vaults.generation() != generation)
            co_return server::problem(status::conflict,
                                      backtest::vault_changed_during_import().text,
                                      backtest::vault_changed_during_import().code);
        auto counts = store_import(**current, *account, read->batch);
        if (!counts) co_return answer(counts.error());
        log::info("[Trading] Imported {} into account {}: {} deals, {} positions added", name,
                  account->id, counts->deals_added, counts->positions_added);
        // Reached only after store_import has committed, so listeners are told of a state that is
        // already stored. A report without equity uses the balance for both figures, the same
        // fallback the stored row has.
        if (counts->state_added && read->batch.balance)
            s_.hub.broadcast(kAccountStateType,
                             json::serialize(account_state_json(
                                 *account, *read->batch.balance,
                                 read->batch.equity.value_or(*read->batch.balance))));
        co_return server::json_response(counts_json(*counts, *read));
    }

    Services& s_;
};

// The deals arrive as finished JSON text and are parsed again here, since assigning the text would
// nest it as one quoted string. The period runs from today's midnight up to, but not including,
// tomorrow's.
Response today_stat(vault::Database& db, Request&) {
    auto figures = today_figures(db);
    if (!figures) return answer(figures.error());
    auto deals = deals_in(db, {today(db) + "T00:00:00", next_day(today(db)) + "T00:00:00"});
    if (!deals) return answer(deals.error());
    return server::json_response(
        json::object{{"Deals", json::parse(*deals)},
                     {"Accounts", std::move(figures->accounts)},
                     {"TodayGainReal", figures->gain.to_string(2)},
                     {"TodayGainRealPercent", percent_text(figures->gain, figures->start)}});
}

// The trading change comes from today's deals, the other groups from recorded balances. The total
// percentage is worked out from the summed amounts, not from the single percentages: 50.00 on
// 1000.00, 20.00 on 500.00 and -10.00 on 500.00 give 60.00 on 2000.00, or 3.00.
Response today_performance(vault::Database& db, Request&) {
    auto figures = today_figures(db);
    if (!figures) return answer(figures.error());
    auto changes = state_changes(db);
    if (!changes) return answer(changes.error());
    auto group = [&](std::initializer_list<std::int64_t> types) {
        Decimal change, base;
        for (auto t : types) {
            if (auto it = changes->find(t); it != changes->end()) {
                change = add(change, it->second.first);
                base = add(base, it->second.second);
            }
        }
        return std::pair{change, base};
    };
    // Type 1 is in neither group: trading is already counted through the deals, and adding its
    // balance change would count it twice.
    auto [crypto, crypto_base] = group({2, 3});
    auto [checking, checking_base] = group({0});
    const Decimal total = add(add(figures->gain, crypto), checking);
    const Decimal total_base = add(add(figures->start, crypto_base), checking_base);
    return server::json_response(
        json::object{{"TradingChange", figures->gain.to_string(2)},
                     {"TradingChangePercent", percent_text(figures->gain, figures->start)},
                     {"CryptoChange", crypto.to_string(2)},
                     {"CryptoChangePercent", percent_text(crypto, crypto_base)},
                     {"CheckingChange", checking.to_string(2)},
                     {"CheckingChangePercent", percent_text(checking, checking_base)},
                     {"TotalChange", total.to_string(2)},
                     {"TotalChangePercent", percent_text(total, total_base)}});
}

Response symbol_statistics(vault::Database& db, Request& req) {
    std::int64_t count = 18;
    if (auto c = query_value(req, "count")) {
        try {
            count = std::stoll(*c);
        } catch (...) {
            // Text that is no number, or one too large for the type, ends like a bad range: -1
            // fails the check below. 500 passes, 0 and 501 do not.
            count = -1;
        }
        if (count <= 0 || count > kMaxSymbolCount)
            return server::problem(status::bad_request, "The count must be between 1 and 500.",
                                   "trading.bad_count");
    }
    // Only the exact value 0 turns the filter off; a missing or empty option leaves it on.
    const bool selected = query_value(req, "option").value_or("1") != "0";
    // A missing setting, text that is no number and a value outside 1 to 36500 all end at 365
    // days, so only a failed read of the setting fails the request.
    auto setting = vault::find_setting(db, "StatisticsDaysBack");
    if (!setting) return answer(storage_failure(setting.error()));
    std::string days_text = setting->value_or(std::string(kDefaultDaysBack));
    int days = 365;
    try {
        days = std::stoi(days_text);
    } catch (...) {
        days = 365;
    }
    if (days <= 0 || days > 36500) days = 365;
    // Today comes on top of the days counted back: 7 days on 2024-03-10 starts at
    // 2024-03-03T00:00:00.
    const std::string from = days_before(today(db), days) + "T00:00:00";
    auto rows = profit_by_symbol(db, from, selected);
    if (!rows) return answer(rows.error());
    json::array out;
    for (const auto& r : *rows) {
        // The rows come ordered by profit, highest first, so stopping here keeps the most
        // profitable symbols.
        if (static_cast<std::int64_t>(out.size()) >= count) break;
        out.push_back(json::object{{"Symbol", r.symbol},
                                   {"MetaSymbol", r.symbol},
                                   {"Profit", r.profit.to_string(2)},
                                   {"Trades", r.trades}});
    }
    return server::json_response(
        json::object{{"DaysBack", days}, {"From", from}, {"Symbols", std::move(out)}});
}

}  // namespace

// Nothing reaches the router if one of the frame types is already taken. A refusal by the router
// ends the loop at once, and routes added before it are not taken back.
std::expected<void, std::string> register_trading_endpoints(server::Router& router, Services& s) {
    auto area = std::make_shared<Area>(s);
    Area& a = *area;
    struct Route {
        verb method;
        const char* path;
        server::Handler handler;
    };
    // Turns a reader that takes a database and a period into a request function, so both list
    // routes share the same period checks and error answers.
    auto listed = [](auto reader) {
        return [reader](vault::Database& db, Request& req) -> Response {
            auto range = range_of(req);
            if (!range) return range.error();
            auto rows = reader(db, *range);
            if (!rows) return answer(rows.error());
            return json_text(std::move(*rows));
        };
    };
    std::vector<Route> routes;
    routes.push_back({verb::get, "/api/deals", a.handler(listed(&deals_in))});
    routes.push_back({verb::get, "/api/deals/Positions", a.handler(listed(&positions_closed_in))});
    routes.push_back(
        {verb::get, "/api/deals/GetToday", a.handler([](vault::Database& db, Request&) {
             auto rows = deals_in(db, {today(db) + "T00:00:00", next_day(today(db)) + "T00:00:00"});
             if (!rows) return answer(rows.error());
             return json_text(std::move(*rows));
         })});
    routes.push_back({verb::get, "/api/deals/GetTodayStat", a.handler(&today_stat)});
    routes.push_back({verb::get, "/api/deals/MetaSymbolStatistics", a.handler(&symbol_statistics)});
    routes.push_back(
        {verb::get, "/api/deals/OpenPositions", a.handler([](vault::Database& db, Request&) {
             auto rows = open_positions(db);
             if (!rows) return answer(rows.error());
             return server::json_response(std::move(*rows));
         })});
    // Going through a.handler opens the vault first, so when that fails this route and RefreshAll
    // answer with open_db's response and not with the 503.
    routes.push_back({verb::get, "/api/deals/ClosePosition",
                      a.handler([](vault::Database&, Request&) { return no_terminal(); })});
    routes.push_back({verb::get, "/api/deals/RefreshAll",
                      a.handler([](vault::Database&, Request&) { return no_terminal(); })});
    routes.push_back({verb::post, "/api/deals/Import/{accountId}",
                      [area](Request& req) { return area->import(req); }});
    routes.push_back({verb::get, "/api/wallets/TodayPerformance", a.handler(&today_performance)});
    // Does not go through handler(), so it answers without an open vault. JSON names are
    // case-sensitive, which makes Status and status two separate members.
    routes.push_back({verb::get, "/api/mt/Health", [](Request&) -> awaitable<Response> {
                          co_return server::json_response(json::object{
                              {"Status", "offline"},
                              {"status", "offline"},
                              {"Name", "MetaTrader Service"},
                              {"Version", ""},
                              {"Error", "No trading terminal is connected to this engine."}});
                      }});
    // The dashboard asks for the whole open set, and the property panel sends an edited position
    // that every page then sees.
    if (!s.hub.on_frame(kOpenPositionsType,
                        [&s](const hub::Envelope&, bool) -> std::optional<std::string> {
                            // With no vault open, or after a failed read, the answer is an empty
                            // list, so the reply keeps its usual shape.
                            auto* vault = s.vaults.current();
                            if (!vault) return std::string("[]");
                            auto rows = open_positions(vault->db);
                            if (!rows) {
                                log::error("[Trading] Open positions could not be read: {}",
                                           rows.error().detail);
                                return std::string("[]");
                            }
                            return json::serialize(*rows);
                        }))
        return std::unexpected("hub frame type 6 is handled twice");
    if (!s.hub.on_frame(kPositionChangedType,
                        [&s](const hub::Envelope& e, bool may_write) -> std::optional<std::string> {
                            // Each way out returns nullopt, whether or not the edit was stored; a
                            // stored edit goes out through the broadcast instead.
                            auto* vault = s.vaults.current();
                            if (!vault) return std::nullopt;
                            if (!may_write) {
                                log::warn("[Trading] Edited position dropped: a guest only looks");
                                return std::nullopt;
                            }
                            boost::system::error_code ec;
                            auto edit = json::parse(e.message, ec);
                            if (ec || !edit.is_object()) {
                                log::warn("[Trading] Edited position dropped: not a JSON object");
                                return std::nullopt;
                            }
                            auto stored = update_open_position(vault->db, edit.as_object());
                            if (!stored) {
                                log::warn("[Trading] Edited position dropped: {}",
                                          stored.error().detail);
                                return std::nullopt;
                            }
                            // An empty optional means that no stored entry matched the ticket.
                            // What is sent is the row as read back from the database, not the
                            // received edit.
                            if (*stored)
                                s.hub.broadcast(kPositionChangedType, json::serialize(**stored));
                            return std::nullopt;
                        }))
        return std::unexpected("hub frame type 4 is handled twice");
    for (auto& r : routes)
        if (auto added = router.add(r.method, r.path, Access::Token, std::move(r.handler)); !added)
            return added;
    return {};
}

}  // namespace brevant::engine::trading
