/*
 * Maps HTTP requests under /api/spending to ledger calls and turns their results into JSON, CSV or
 * problem responses. Route bodies run through one wrapper, which refuses the request when no vault
 * is open and first books what fell due, so a handler works on an up-to-date ledger unless that
 * booking failed. The same catch-up also runs at registration and then hourly in a background
 * coroutine. Handlers and coroutine share one object that remembers the vault and day of the last
 * successful run, which keeps repeated calls cheap. Budget alerts from writes and from the
 * catch-up go out through the hub.
 */
#include "spending/spending_endpoints.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <charconv>
#include <memory>

#include "log/log.hpp"
#include "spending/ledger.hpp"
#include "spending/trends.hpp"

namespace brevant::engine::spending {

namespace asio = boost::asio;
namespace json = boost::json;
using asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// Message type given to the hub; the payload is the serialized array of alerts.
inline constexpr int kBudgetAlertType = 16;
// Due items are looked at on the first ledger request of a day and by this timer in between.
inline constexpr auto kDueCheckInterval = std::chrono::hours(1);

// Status, code and params pass through unchanged, so the ledger function that failed decides what
// the client sees.
Response answer(const Failure& f) {
    return server::problem(static_cast<status>(f.status), f.detail, f.code, f.params);
}

// Which vault and day the due items were last turned into transactions for.
struct DueState {
    // The starting value needs no special meaning: while day is empty it equals no real day, so
    // the first catch-up runs whatever the generation is.
    std::uint64_t generation = 0;
    std::optional<Day> day;
};

// State shared by the route handlers and the hourly loop. Handlers capture this as a raw pointer,
// so the object must outlive them; the shared pointer held by due_loop keeps it alive while the
// loop runs.
class Area {
  public:
    explicit Area(Services& s) : s_(s) {}

    // Generates what fell due today in the open vault, once per vault and day.
    void catch_up() {
        // Having no open vault is a normal state for the timer, so it ends the call quietly and
        // leaves due_ as it was.
        auto* vault = s_.vaults.current();
        if (!vault) return;
        const Day today = today_local();
        // Both parts must match. A different vault opened on the same day changes the generation,
        // and midnight changes the day; either one makes the items be generated again.
        if (due_.day == today && due_.generation == s_.vaults.generation()) return;
        auto alerts = generate_due(vault->db, today);
        if (!alerts) {
            // due_ is left alone on failure, so the next request or timer tick tries again instead
            // of waiting for tomorrow.
            log::error("[Spending] Due mandatory expenses could not be booked: {}",
                       alerts.error().detail);
            return;
        }
        // Recorded only after generate_due succeeded, because this is what makes later calls today
        // return early.
        due_ = {s_.vaults.generation(), today};
        push(*alerts);
    }

    // An empty array is the usual result and is not broadcast, so clients get a message only when
    // there is an alert to show.
    void push(const json::array& alerts) {
        if (!alerts.empty()) s_.hub.broadcast(kBudgetAlertType, json::serialize(alerts));
    }

    // Wraps a plain function of database and request into a coroutine handler. The vault is looked
    // up anew for each request, and nothing suspends between that lookup and the return of fn, so
    // the pointer is not held across a wait. The captures live in the closure and not in the
    // coroutine frame, so the stored handler must stay alive while a call is running.
    template <class Fn>
    server::Handler handler(Fn fn) {
        return [this, fn](Request& req) -> awaitable<Response> {
            auto* vault = s_.vaults.current();
            if (!vault)
                co_return server::problem(status::conflict, "Open a vault first.",
                                          "vault.none_open");
            catch_up();
            co_return fn(vault->db, req);
        };
    }

    Services& s_;
    DueState due_;
};

// Parses the {id} path segment and accepts it only as a whole positive number. "12" gives 12;
// "12a" fails because parsing stops before the end, "0" and "-3" fail the sign test, and a number
// too large for 64 bits fails through ec. Use it only on routes whose path has {id}.
std::optional<std::int64_t> id_param(const Request& req) {
    const auto& text = req.params.at("id");
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v <= 0) return std::nullopt;
    return v;
}

Response unknown_transaction() {
    return server::problem(status::not_found, "The transaction does not exist.",
                           "spending.txn_unknown");
}

// A missing or empty month means the current local month, while a month that cannot be parsed
// gives nullopt, which callers answer with bad_month.
std::optional<std::chrono::year_month> month_query(const Request& req) {
    auto it = req.query.find("month");
    if (it == req.query.end() || it->second.empty()) {
        const std::chrono::year_month_day today(today_local());
        return today.year() / today.month();
    }
    // Keeps the year and month of a longer date: "2024-03-15" is read as "2024-03". Text shorter
    // than seven characters is passed on whole for parse_month to judge.
    return parse_month(std::string_view(it->second).substr(0, 7));
}

Response bad_month() {
    return server::problem(status::bad_request, "Choose a month", "spending.month");
}

// Common ending of the handlers whose ledger result can be sent as JSON without reshaping.
template <class T>
Response json_or_failure(const Result<T>& r) {
    if (!r) return answer(r.error());
    return server::json_response(*r);
}

// Takes the shared pointer by value so that the coroutine frame owns a share of the area. The loop
// has no normal exit; it ends only by an exception or when the frame is destroyed.
asio::awaitable<void> due_loop(std::shared_ptr<Area> area) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        timer.expires_after(kDueCheckInterval);
        // Waiting comes first, so the first check is one hour after the start; registration covers
        // the time before it. With use_awaitable a failed or cancelled wait throws, which ends the
        // loop.
        co_await timer.async_wait(asio::use_awaitable);
        area->catch_up();
    }
}

}  // namespace

std::expected<void, std::string> register_spending_endpoints(server::Router& router, Services& s) {
    auto area = std::make_shared<Area>(s);
    // Lambdas below capture a by reference. That binds them to the Area on the heap and not to
    // this local name, so they can still be used after the function returns.
    Area& a = *area;
    const auto tok = server::Access::Token;
    // Shared ending of create, update and confirm. The alerts go out twice on purpose: broadcast
    // through the hub, and in the answer to the caller.
    auto write_answer = [&a](const Result<WriteResult>& r) {
        if (!r) return answer(r.error());
        a.push(r->alerts);
        return server::json_response(json::object{{"Id", r->id}, {"Alerts", r->alerts}});
    };

    // Holds one table entry until the loop at the end registers it. The path is a bare pointer, so
    // it must be a string literal or otherwise outlive the registration.
    struct Route {
        verb method;
        const char* path;
        server::Handler handler;
    };
    std::vector<Route> routes;
    routes.push_back({verb::get, "/api/spending/accounts", a.handler([](Database& db, Request&) {
                          auto list = spending_accounts(db);
                          if (!list) return answer(list.error());
                          json::array out;
                          for (const auto& acc : *list) out.push_back(account_json(acc));
                          return server::json_response(out);
                      })});
    routes.push_back(
        {verb::get, "/api/spending/categories", a.handler([](Database& db, Request& req) {
             // Only the exact text "true" includes archived categories; another value, or none,
             // leaves them out.
             auto it = req.query.find("includeArchived");
             return json_or_failure(
                 list_categories(db, it != req.query.end() && it->second == "true"));
         })});
    routes.push_back(
        {verb::post, "/api/spending/categories", a.handler([](Database& db, Request& req) {
             auto body = server::parse_object_body(req);
             // The error of parse_object_body is already a finished response, unlike a ledger
             // Failure, and so does not go through answer.
             if (!body) return body.error();
             auto id = save_category(db, *body);
             if (!id) return answer(id.error());
             return server::json_response(json::object{{"Id", *id}});
         })});
    routes.push_back(
        {verb::post, "/api/spending/categories/reorder", a.handler([](Database& db, Request& req) {
             // The error code overload keeps malformed JSON from throwing, so it ends in the same
             // 400 as a body that is not a list.
             boost::system::error_code ec;
             auto value = json::parse(req.body, ec);
             std::vector<std::int64_t> ids;
             bool ok = !ec && value.is_array();
             if (ok)
                 for (const auto& v : value.as_array()) {
                     // Boost.JSON parses 3 as a signed integer but 3.0 as a double, so [1, 3.0] is
                     // refused as a whole. Nothing is written before the entire list has passed;
                     // an empty list passes too.
                     if (!v.is_int64()) {
                         ok = false;
                         break;
                     }
                     ids.push_back(v.as_int64());
                 }
             if (!ok)
                 return server::problem(status::bad_request,
                                        "The body must be a list of category ids.",
                                        "spending.category_order");
             if (auto r = reorder_categories(db, ids); !r) return answer(r.error());
             // Archived categories are included here, whatever the query says.
             return json_or_failure(list_categories(db, true));
         })});
    routes.push_back({verb::post, "/api/spending/categories/{id}/archive",
                      a.handler([](Database& db, Request& req) {
                          auto id = id_param(req);
                          if (!id)
                              return server::problem(status::not_found,
                                                     "The category does not exist.",
                                                     "spending.category_unknown");
                          auto it = req.query.find("archived");
                          // Archiving is the default. Only archived=false brings a category back,
                          // so leaving the parameter out or misspelling its value archives.
                          const bool archived = it == req.query.end() || it->second != "false";
                          if (auto r = archive_category(db, *id, archived); !r)
                              return answer(r.error());
                          return server::json_response(json::object{{"Id", *id}});
                      })});
    routes.push_back(
        {verb::get, "/api/spending/transactions", a.handler([](Database& db, Request& req) {
             // The true argument makes the filter read skip and take.
             auto filter = parse_filter(req.query, true);
             if (!filter) return answer(filter.error());
             return json_or_failure(list_transactions(db, *filter));
         })});
    routes.push_back({verb::post, "/api/spending/transactions",
                      a.handler([write_answer](Database& db, Request& req) {
                          auto body = server::parse_object_body(req);
                          if (!body) return body.error();
                          return write_answer(create_transaction(db, *body));
                      })});
    routes.push_back({verb::put, "/api/spending/transactions/{id}",
                      a.handler([write_answer](Database& db, Request& req) {
                          auto id = id_param(req);
                          if (!id) return unknown_transaction();
                          auto body = server::parse_object_body(req);
                          if (!body) return body.error();
                          return write_answer(update_transaction(db, *id, *body));
                      })});
    routes.push_back({verb::post, "/api/spending/transactions/{id}/void",
                      a.handler([](Database& db, Request& req) {
                          auto id = id_param(req);
                          if (!id) return unknown_transaction();
                          // Voiding returns no alerts, so the answer carries the id alone.
                          if (auto r = void_transaction(db, *id); !r) return answer(r.error());
                          return server::json_response(json::object{{"Id", *id}});
                      })});
    routes.push_back({verb::post, "/api/spending/transactions/{id}/confirm",
                      a.handler([write_answer](Database& db, Request& req) {
                          auto id = id_param(req);
                          if (!id) return unknown_transaction();
                          return write_answer(confirm_transaction(db, *id));
                      })});
    routes.push_back({verb::post, "/api/spending/transactions/{id}/skip",
                      a.handler([](Database& db, Request& req) {
                          auto id = id_param(req);
                          if (!id) return unknown_transaction();
                          if (auto r = skip_transaction(db, *id); !r) return answer(r.error());
                          return server::json_response(json::object{{"Id", *id}});
                      })});
    routes.push_back(
        {verb::get, "/api/spending/overview", a.handler([](Database& db, Request& req) {
             auto month = month_query(req);
             if (!month) return bad_month();
             return json_or_failure(month_overview(db, *month));
         })});
    routes.push_back({verb::get, "/api/spending/suggest", a.handler([](Database& db, Request& req) {
                          auto it = req.query.find("payee");
                          // A missing payee becomes an empty one, which yields a null category and
                          // not an error. The conditional builds a temporary string that lives
                          // until the call has returned, so the view into it stays valid.
                          return json_or_failure(
                              suggest_category(db, it == req.query.end() ? "" : it->second));
                      })});
    routes.push_back({verb::get, "/api/spending/budgets", a.handler([](Database& db, Request& req) {
                          auto month = month_query(req);
                          if (!month) return bad_month();
                          return json_or_failure(budget_rows(db, *month));
                      })});
    routes.push_back(
        {verb::post, "/api/spending/budgets", a.handler([](Database& db, Request& req) {
             auto body = server::parse_object_body(req);
             if (!body) return body.error();
             if (auto r = save_budget(db, *body); !r) return answer(r.error());
             // The rows of the month on screen: the saved one, else today's.
             auto month = month_query(req);
             // A textual Month in the body wins over the query. With Month "2024-03-01" in the
             // body and month=2024-01 in the query, the rows of 2024-03 are returned.
             if (const auto* m = body->if_contains("Month"); m && m->is_string())
                 month = parse_month(std::string_view(m->as_string()).substr(0, 7));
             if (!month) return bad_month();
             return json_or_failure(budget_rows(db, *month));
         })});
    routes.push_back(
        {verb::post, "/api/spending/budgets/copy-last", a.handler([](Database& db, Request& req) {
             // The month names the one whose rows are returned; without it the current month is
             // used.
             auto month = month_query(req);
             if (!month) return bad_month();
             if (auto r = copy_last_budgets(db, *month); !r) return answer(r.error());
             return json_or_failure(budget_rows(db, *month));
         })});
    routes.push_back({verb::get, "/api/spending/recurring", a.handler([](Database& db, Request&) {
                          return json_or_failure(list_recurring(db, std::nullopt));
                      })});
    routes.push_back(
        {verb::post, "/api/spending/recurring", a.handler([&a](Database& db, Request& req) {
             auto body = server::parse_object_body(req);
             if (!body) return body.error();
             auto id = save_recurring(db, *body);
             if (!id) return answer(id.error());
             // An item due today turns into its transaction right away.
             auto alerts = generate_due(db, today_local());
             // Goes past catch_up, which has normally marked today as done and would return early.
             // A failure at this point does not undo the saved item, so the caller still gets its
             // id.
             if (alerts) a.push(*alerts);
             return server::json_response(json::object{{"Id", *id}});
         })});
    routes.push_back(
        {verb::delete_, "/api/spending/recurring/{id}", a.handler([](Database& db, Request& req) {
             auto id = id_param(req);
             if (!id)
                 return server::problem(status::not_found, "The mandatory expense does not exist.",
                                        "spending.recurring_unknown");
             if (auto r = delete_recurring(db, *id); !r) return answer(r.error());
             return server::json_response(json::object{{"Id", *id}});
         })});
    routes.push_back(
        {verb::get, "/api/spending/recurring/upcoming", a.handler([](Database& db, Request& req) {
             // Seven days apply when the parameter is missing or empty. Otherwise the whole text
             // must be a number from 0 to 366, both included; "7d" is refused because parsing
             // stops at the letter.
             int days = 7;
             if (auto it = req.query.find("days"); it != req.query.end() && !it->second.empty()) {
                 auto [end, ec] = std::from_chars(it->second.data(),
                                                  it->second.data() + it->second.size(), days);
                 if (ec != std::errc() || end != it->second.data() + it->second.size() ||
                     days < 0 || days > 366)
                     return server::problem(status::bad_request, "The parameter days is not valid.",
                                            "spending.parameter");
             }
             return json_or_failure(list_recurring(db, days));
         })});
    routes.push_back(
        {verb::get, "/api/spending/reports/trends", a.handler([](Database& db, Request& req) {
             // Unlike month_query this gives no default, so a report needs both ends of its range
             // spelled out.
             auto month_param = [&](const char* name) -> std::optional<std::chrono::year_month> {
                 auto it = req.query.find(name);
                 if (it == req.query.end()) return std::nullopt;
                 return parse_month(std::string_view(it->second).substr(0, 7));
             };
             const auto from = month_param("from"), to = month_param("to");
             if (!from || !to) return bad_month();
             return json_or_failure(spending_trends(db, *from, *to));
         })});
    routes.push_back({verb::get, "/api/spending/export", a.handler([](Database& db, Request& req) {
                          // The false argument leaves out paging, so skip and take in the query do
                          // not shorten the export.
                          auto filter = parse_filter(req.query, false);
                          if (!filter) return answer(filter.error());
                          auto csv = export_csv(db, *filter);
                          if (!csv) return answer(csv.error());
                          auto res = server::text_response(std::move(*csv));
                          // Replaces the type set by text_response, which must therefore be called
                          // first.
                          res.content_type = "text/csv; charset=utf-8";
                          return res;
                      })});

    // Registers the table with the same token access for each route. The handlers are moved out,
    // so the vector must not be used afterwards. The first refusal ends registration before the
    // background loop is started.
    for (auto& r : routes)
        if (auto added = router.add(r.method, r.path, tok, std::move(r.handler)); !added)
            return added;
    // A vault reopened at start gets what fell due while the engine was not running.
    area->catch_up();
    // The completion handler gets an exception only when the loop broke off. It logs this and does
    // not start the loop again; due items are then still booked by incoming requests.
    asio::co_spawn(s.io, due_loop(area), [](std::exception_ptr e) {
        if (e) log::error("[Spending] The daily run of due items stopped");
    });
    return {};
}

}  // namespace brevant::engine::spending
