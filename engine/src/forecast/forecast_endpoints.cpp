/*
 * Binds the forecast routes to the router and turns requests into JSON answers. A typical handler
 * checks its parameters, loads bars from the current vault, computes and replies; unusable input
 * ends it early through bad(), a failed vault call through vault_failure(). The helpers carry a
 * finished Response as the error of their std::expected, so a handler passes it on unchanged.
 * Price, volatility and backtest work is moved into a closure that owns its input, touches no
 * database and runs through off_thread on s.pool; it returns the answer with an error string that
 * is empty on success.
 */
#include "forecast/forecast_endpoints.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>
#include <cmath>

#include "contract/off_thread.hpp"
#include "exchange/candle_feed.hpp"
#include "forecast/bar_file.hpp"
#include "forecast/bar_store.hpp"
#include "forecast/denoise.hpp"
#include "forecast/forecast_requests.hpp"
#include "forecast/levels.hpp"
#include "forecast/stats.hpp"
#include "log/log.hpp"

namespace brevant::engine::forecast {

namespace json = boost::json;
using boost::asio::awaitable;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

// Ends in a slash, so the tails given to path() must not start with one.
constexpr std::string_view kBase = "/api/analytics/forecast/";

Response bad(std::string_view sentence) {
    return server::problem(status::bad_request, sentence);
}

// The detail goes to the log only; the client gets a fixed sentence and a code it can match on.
Response vault_failure(const std::string& error) {
    log::error("[Forecast] The vault could not be read: {}", error);
    return server::problem(status::internal_server_error, "The vault could not be read.",
                           "vault.read_failed");
}

// The fallback stands in for a missing parameter only. One that is present but empty comes back as
// an empty string, so callers test for that themselves.
std::string query(const Request& r, const std::string& name, std::string fallback = {}) {
    const auto it = r.query.find(name);
    return it == r.query.end() ? fallback : it->second;
}

// Reads a positive count. A missing or empty parameter gives the fallback, which is not checked
// against max; zero, signs, spaces and decimals are refused with a sentence that names the
// parameter.
std::expected<std::size_t, Response> query_count(const Request& r, const std::string& name,
                                                 std::size_t fallback, std::size_t max) {
    const auto text = query(r, name);
    if (text.empty()) return fallback;
    std::size_t v = 0;
    for (char c : text) {
        // Testing v against max before the next digit is added keeps v below about ten times max,
        // so a very long run of digits is refused instead of overflowing.
        if (c < '0' || c > '9' || v > max)
            return std::unexpected(bad(fmt::format("The {} must be a whole number.", name)));
        v = v * 10 + (c - '0');
    }
    if (v == 0 || v > max)
        return std::unexpected(bad(fmt::format("The {} must be between 1 and {}.", name, max)));
    return v;
}

// Writes the bars in the order given. When denoised is set it must hold one value per bar, since
// it is read by the bar's index; each value is added as close_dn beside the raw close.
json::array bars_json(std::span<const Bar> bars, const std::vector<double>* denoised) {
    json::array out;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& b = bars[i];
        json::object o{{"time", b.time}, {"open", b.open},   {"high", b.high},
                       {"low", b.low},   {"close", b.close}, {"tick_volume", b.tick_volume}};
        if (denoised) o["close_dn"] = (*denoised)[i];
        out.push_back(std::move(o));
    }
    return out;
}

std::vector<Bar> to_bars(std::span<const StoredBar> stored) {
    std::vector<Bar> out;
    out.reserve(stored.size());
    for (const auto& b : stored) out.push_back(to_bar(b));
    return out;
}

// The bars a forecast is fitted on: up to the anchor when one is given, the newest `count`.
std::expected<std::vector<Bar>, Response> fit_bars(vault::Database& db, const std::string& symbol,
                                                   const Timeframe& tf, std::size_t count,
                                                   std::optional<std::int64_t> as_of) {
    // Asks for complete bars only, with no start bound and the anchor as the end bound. Without an
    // anchor the end stays open and the newest count bars are used.
    HistoryQuery q{symbol, tf, count, std::nullopt, as_of, false};
    auto h = load_history(db, q);
    if (!h) return std::unexpected(vault_failure(h.error()));
    if (h->bars.empty())
        return std::unexpected(bad(fmt::format(
            "There is no {} price history for {}; import a bar file first.", tf.name, symbol)));
    auto bars = to_bars(h->bars);
    // Keeps a bar stamped exactly at the anchor and drops later ones, so a fit cannot look past
    // as_of. This can empty the list, hence the second check; callers rely on getting at least one
    // bar, because they call back() on the result.
    if (as_of) std::erase_if(bars, [&](const Bar& b) { return b.time > *as_of; });
    if (bars.empty()) return std::unexpected(bad("There are no bars at or before the anchor."));
    return bars;
}

// On success the optional holds a value: an unknown timeframe has already become an error. That is
// why callers dereference the result twice without another test.
std::expected<std::optional<Timeframe>, Response> timeframe_query(const Request& r) {
    const auto text = query(r, "timeframe");
    auto tf = parse_timeframe(text);
    if (!tf) return std::unexpected(bad(fmt::format("The timeframe {} is not known.", text)));
    return tf;
}

struct Series {
    std::string symbol;
    Timeframe timeframe;
};

// The `symbol` and `timeframe` query parameters every series endpoint takes.
std::expected<Series, Response> series_query(const Request& r) {
    auto symbol = query(r, "symbol");
    if (!valid_symbol(symbol))
        return std::unexpected(bad("The symbol is not a valid instrument name."));
    auto tf = timeframe_query(r);
    if (!tf) return std::unexpected(tf.error());
    return Series{std::move(symbol), **tf};
}

// Owns both the request and its bars, so the calculation can run on the pool without referring to
// anything in the handler.
struct PriceJob {
    PriceRequest request;
    std::vector<Bar> bars;
};

// Builds the whole price answer from the job alone. On failure it fills error and returns an empty
// object, so the caller must look at error first. job.bars must not be empty: the last bar
// supplies both the base price and the time from which the forecast epochs are counted.
json::object run_price(const PriceJob& job, std::string& error) {
    const auto& r = job.request;
    const auto info = std::ranges::find(price_methods(), r.method, &MethodInfo::name);
    const auto y = closes(job.bars);
    std::expected<PriceForecast, std::string> f;
    const FitContext context{default_season(r.timeframe)};
    // This pair is computed here because it works on log returns; what is left goes to
    // forecast_price, which gets the closes and is not told the target.
    if (r.target == "return" && r.method == "mean") {
        // A constant mean log return: prices grow geometrically, the spread with √h.
        std::vector<double> ret;
        // Each return needs the close before it, so n closes give n − 1 returns.
        for (std::size_t i = 1; i < y.size(); ++i) ret.push_back(std::log(y[i] / y[i - 1]));
        const double m = mean(ret), sd = std::sqrt(variance(ret));
        // ci_alpha is split between the two tails: 0.1 asks for the 0.95 quantile, about 1.645,
        // and gives a 90% band.
        const double z = normal_quantile(1 - r.ci_alpha / 2);
        PriceForecast p;
        // The band is symmetric in log price, so in price it reaches further up than down and its
        // lower edge stays above zero for a positive last close. With a last close of 100, m = 0,
        // sd = 0.01, z = 1.645 and h = 4, the half width is 1.645 × 0.01 × 2 = 0.0329, giving
        // about 96.8 to 103.3.
        for (int h = 1; h <= r.horizon; ++h) {
            p.mean.push_back(y.back() * std::exp(m * h));
            p.lower.push_back(y.back() * std::exp(m * h - z * sd * std::sqrt(h)));
            p.upper.push_back(y.back() * std::exp(m * h + z * sd * std::sqrt(h)));
        }
        p.model = "mean log return";
        f = std::move(p);
    } else {
        f = forecast_price(r.method, y, r.horizon, r.ci_alpha, r.params, context);
    }
    if (!f) {
        error = f.error();
        return {};
    }
    (void)info;
    // The three price arrays and forecast_epoch run in parallel, one entry per step ahead.
    // bars_used is the number of bars really loaded, which can be lower than the default when the
    // history is short.
    return {{"method", r.method},
            {"model", f->model},
            {"target", r.target},
            {"horizon", r.horizon},
            {"forecast_price", json::value_from(f->mean)},
            {"lower_price", json::value_from(f->lower)},
            {"upper_price", json::value_from(f->upper)},
            {"forecast_epoch",
             json::value_from(future_times(r.timeframe, job.bars.back().time, r.horizon))},
            {"last_epoch", job.bars.back().time},
            {"bars_used", job.bars.size()}};
}

}  // namespace

// Adds the routes one by one and returns the first failure at once, leaving the routes added
// before it in place. Handlers keep a reference to s, directly or through db, so s must outlive
// the router's use of them.
std::expected<void, std::string> register_forecast_endpoints(server::Router& router, Services& s) {
    auto path = [](std::string_view tail) { return std::string(kBase) + std::string(tail); };
    // Looks the vault up at each call instead of once at registration, so a handler reads
    // whichever vault is current when it asks.
    auto db = [&s]() -> vault::Database& { return s.vaults.current()->db; };

    if (auto r =
            router.add(verb::get, path("timeframes"), server::Access::Token,
                       [](Request&) -> awaitable<Response> {
                           json::array names;
                           for (const auto& tf : timeframes())
                               names.push_back(json::string(tf.name));
                           co_return server::json_response(json::object{{"timeframes", names}});
                       });
        !r)
        return r;

    if (auto r = router.add(
            verb::get, path("instruments"), server::Access::Token,
            [db](Request& req) -> awaitable<Response> {
                auto limit = query_count(req, "limit", 5000, 100'000);
                if (!limit) co_return limit.error();
                auto list = list_instruments(db(), *limit);
                if (!list) co_return vault_failure(list.error());
                json::array items;
                for (const auto& i : *list)
                    items.push_back({{"name", i.name},
                                     {"description", i.description},
                                     {"timeframes", json::value_from(i.timeframes)}});
                co_return server::json_response(json::object{{"items", std::move(items)}});
            });
        !r)
        return r;

    if (auto r = router.add(
            verb::get, path("history"), server::Access::Token,
            [db, &s](Request& req) -> awaitable<Response> {
                auto series = series_query(req);
                if (!series) co_return series.error();
                const auto& symbol = series->symbol;
                const auto& tf = series->timeframe;
                // Awaited before load_history, so that candles it brings into the store can appear
                // in this same answer. It comes after series_query because it needs a valid symbol
                // and timeframe.
                co_await exchange::refresh_exchange_candles(s, symbol, tf);
                auto limit = query_count(req, "limit", 500, kMaxHistoryBars);
                if (!limit) co_return limit.error();
                // Both range bounds start open, and only the exact text "true" lets an unfinished
                // bar in.
                HistoryQuery q{symbol,       tf,
                               *limit,       std::nullopt,
                               std::nullopt, query(req, "include_incomplete") == "true"};
                // Each name is paired with a pointer to its bound in q, so both share one parser
                // and one error sentence. An absent or empty bound stays open.
                for (auto [name, slot] : {std::pair{"start", &q.start}, {"end", &q.end}}) {
                    const auto text = query(req, name);
                    if (text.empty()) continue;
                    auto t = parse_as_of(text);
                    if (!t)
                        co_return bad(
                            fmt::format("The {} must read like 2024-05-01 13:00:00.", name));
                    *slot = *t;
                }
                // Equal bounds are allowed and ask for a single moment.
                if (q.start && q.end && *q.start > *q.end)
                    co_return bad("The start of the range lies after its end.");
                auto h = load_history(db(), q);
                if (!h) co_return vault_failure(h.error());
                const auto bars = to_bars(h->bars);
                // Stays empty unless a denoise_method is named, and then bars_json leaves close_dn
                // out of the bars altogether.
                std::optional<std::vector<double>> dn;
                if (const auto method = query(req, "denoise_method"); !method.empty()) {
                    json::object params;
                    if (const auto text = query(req, "denoise_params"); !text.empty()) {
                        boost::system::error_code ec;
                        auto v = json::parse(text, ec);
                        if (ec || !v.is_object())
                            co_return bad("The denoise parameters must be a JSON object.");
                        params = v.as_object();
                        if (auto* inner = params.if_contains("params"); inner && inner->is_object())
                            for (auto& [k, val] : inner->as_object()) params[k] = val;
                    }
                    // Smooths only the closes loaded for this answer. A different limit or start
                    // can therefore change the smoothed values of bars that both answers share.
                    auto smoothed = denoise(method, closes(bars), params);
                    if (!smoothed) co_return bad(smoothed.error());
                    dn = std::move(*smoothed);
                }
                co_return server::json_response(
                    json::object{{"symbol", symbol},
                                 {"timeframe", tf.name},
                                 {"source_timeframe", h->source_timeframe},
                                 {"bars", bars_json(bars, dn ? &*dn : nullptr)}});
            });
        !r)
        return r;

    if (auto r = router.add(
            verb::get, path("tick"), server::Access::Token,
            [db](Request& req) -> awaitable<Response> {
                const auto symbol = query(req, "symbol");
                if (!valid_symbol(symbol))
                    co_return bad("The symbol is not a valid instrument name.");
                // The newest bar of any stored timeframe: there is no live quote feed here.
                std::optional<StoredBar> latest;
                for (const auto& tf : timeframes()) {
                    // Asks for one bar and admits an unfinished one, so the close of a bar still
                    // forming can serve as the last price.
                    auto h = load_history(db(), {symbol, tf, 1, std::nullopt, std::nullopt, true});
                    if (!h) co_return vault_failure(h.error());
                    if (!h->bars.empty() && (!latest || h->bars.back().time >= latest->time))
                        latest = h->bars.back();
                    if (latest) break;
                }
                if (!latest)
                    co_return bad(fmt::format("There is no price history for {}.", symbol));
                const auto b = to_bar(*latest);
                // Bid and ask are zero placeholders, not quotes; source tells the client that the
                // price is a bar's close.
                co_return server::json_response(json::object{{"last", b.close},
                                                             {"bid", 0},
                                                             {"ask", 0},
                                                             {"time", b.time},
                                                             {"source", "last_close"}});
            });
        !r)
        return r;

    // A route tail with the function that builds its answer. A plain function pointer is enough
    // because the lambdas below capture nothing.
    struct Catalogue {
        std::string_view path;
        json::object (*make)();
    };
    static const Catalogue catalogues[] = {
        {"methods", &price_catalogue},
        {"volatility/methods",
         [] {
             return json::object{{"methods", method_catalogue(volatility_methods())}};
         }},
        {"denoise/methods",
         [] {
             json::array list;
             for (const auto& m : denoise_methods())
                 list.push_back(
                     {{"method", m.name}, {"available", true}, {"description", m.description}});
             return json::object{{"methods", std::move(list)}};
         }},
        {"dimred/methods", &dimred_catalogue},
    };
    // Each handler copies the function pointer out of its entry, so it does not depend on the loop
    // variable. The catalogue is built anew for each request.
    for (const auto& c : catalogues)
        if (auto r = router.add(verb::get, path(c.path), server::Access::Token,
                                [make = c.make](Request&) -> awaitable<Response> {
                                    co_return server::json_response(make());
                                });
            !r)
            return r;

    if (auto r = router.add(
            verb::get, path("pivots"), server::Access::Token,
            [db](Request& req) -> awaitable<Response> {
                auto series = series_query(req);
                if (!series) co_return series.error();
                const auto& symbol = series->symbol;
                const auto& tf = series->timeframe;
                // The requested timeframe only selects the period; the levels come from a bar of
                // that period, not from a bar of the chart.
                const auto& period = pivot_period(tf);
                // Takes the newest complete bar alone, so the levels hold still while the current
                // period is forming.
                auto h = load_history(db(), {symbol, period, 1, std::nullopt, std::nullopt, false});
                if (!h) co_return vault_failure(h.error());
                if (h->bars.empty())
                    co_return bad(
                        fmt::format("There is no complete {} bar of {} to take pivots from.",
                                    period.name, symbol));
                // Only a missing method means classic; an empty one is passed on as it is.
                auto levels = pivot_levels(query(req, "method", "classic"), to_bar(h->bars.back()));
                if (!levels) co_return bad(levels.error());
                json::array out;
                for (const auto& l : *levels)
                    out.push_back({{"level", l.name}, {"value", l.value}});
                co_return server::json_response(
                    json::object{{"levels", std::move(out)},
                                 {"period", period.name},
                                 {"period_start", h->bars.back().time}});
            });
        !r)
        return r;

    if (auto r = router.add(
            verb::get, path("support-resistance"), server::Access::Token,
            [db](Request& req) -> awaitable<Response> {
                auto series = series_query(req);
                if (!series) co_return series.error();
                const auto& symbol = series->symbol;
                const auto& tf = series->timeframe;
                auto limit = query_count(req, "limit", 500, kMaxHistoryBars);
                auto touches = query_count(req, "min_touches", 2, 1000);
                auto levels = query_count(req, "max_levels", 8, 100);
                // All three counts are parsed before the first failure is reported, in the order
                // limit, min_touches, max_levels.
                if (!limit || !touches || !levels)
                    co_return !limit ? limit.error() : !touches ? touches.error() : levels.error();
                SwingOptions options;
                // The narrowing casts cannot lose anything: query_count has capped the values at
                // 1000 and 100.
                options.min_touches = static_cast<int>(*touches);
                options.max_levels = static_cast<int>(*levels);
                if (const auto text = query(req, "tolerance_pct"); !text.empty()) {
                    char* end = nullptr;
                    const double v = std::strtod(text.c_str(), &end);
                    // strtod stops at the first character it cannot use, so the end must match the
                    // end of the text: "0.5%" is refused. The range test is written as a negation
                    // so that NaN, for which both comparisons are false, is refused as well.
                    if (end != text.c_str() + text.size() || !(v > 0 && v <= 50))
                        co_return bad("The tolerance must be a percentage above 0 and at most 50.");
                    options.tolerance_pct = v;
                }
                auto h =
                    load_history(db(), {symbol, tf, *limit, std::nullopt, std::nullopt, false});
                if (!h) co_return vault_failure(h.error());
                json::array out;
                for (const auto& l : support_resistance(to_bars(h->bars), options))
                    out.push_back({{"type", l.name}, {"value", l.value}, {"touches", l.touches}});
                co_return server::json_response(json::object{{"levels", std::move(out)}});
            });
        !r)
        return r;

    if (auto r = router.add(verb::post, path("import"), server::Access::Token,
                            [db](Request& req) -> awaitable<Response> {
                                const auto symbol = query(req, "symbol");
                                if (!valid_symbol(symbol))
                                    co_return bad(
                                        "Name the instrument: a letter or digit first, then "
                                        "letters, digits and ._-#/, up to 32 characters.");
                                auto tf = timeframe_query(req);
                                if (!tf) co_return tf.error();
                                const auto file = read_bar_file(req.body);
                                // Two kinds of trouble are kept apart: error rejects the upload
                                // before anything is stored, while problems belong to single lines
                                // and are returned beside a successful import.
                                if (!file.error.empty()) co_return bad(file.error);
                                auto count = store_bars(db(), symbol, **tf, file.bars);
                                if (!count) co_return vault_failure(count.error());
                                json::array problems;
                                for (const auto& p : file.problems)
                                    problems.push_back({{"line", p.line}, {"message", p.message}});
                                log::info("[Forecast] Imported {} {} bars of {} ({} new)",
                                          file.bars.size(), (*tf)->name, symbol, count->inserted);
                                // read counts the bars taken from the file, inserted and updated
                                // what storing them did. first and last call front() and back(),
                                // so read_bar_file must report an error when it yields no bars.
                                co_return server::json_response(
                                    json::object{{"symbol", symbol},
                                                 {"timeframe", (*tf)->name},
                                                 {"read", file.bars.size()},
                                                 {"inserted", count->inserted},
                                                 {"updated", count->updated},
                                                 {"first", file.bars.front().time},
                                                 {"last", file.bars.back().time},
                                                 {"problems", std::move(problems)}});
                            });
        !r)
        return r;

    if (auto r = router.add(
            verb::post, path("price"), server::Access::Token,
            [db, &s](Request& req) -> awaitable<Response> {
                auto body = server::parse_object_body(req);
                if (!body) co_return body.error();
                auto request = read_price_request(*body);
                if (!request) co_return bad(request.error());
                // Asked before the lookup below, so a method with a reason for being unavailable
                // is answered with that reason and not as unknown. The optional dimred_method gets
                // the same test.
                if (auto why = unavailable_reason(request->method)) co_return bad(*why);
                if (request->dimred_method)
                    if (auto why = unavailable_reason(*request->dimred_method)) co_return bad(*why);
                const auto info =
                    std::ranges::find(price_methods(), request->method, &MethodInfo::name);
                // Must come before the target check, which dereferences info.
                if (info == price_methods().end())
                    co_return bad(
                        fmt::format("The forecast method {} is not known.", request->method));
                if (request->target == "return" && !info->supports_return)
                    co_return bad(
                        fmt::format("The method {} forecasts prices only.", request->method));
                auto bars = fit_bars(db(), request->symbol, request->timeframe,
                                     request->lookback.value_or(kDefaultFitBars), request->as_of);
                if (!bars) co_return bars.error();
                // Only a lookback the client asked for is enforced; with the default, a shorter
                // history is fitted as it is. The count is of bars up to the anchor, so a lookback
                // of 500 with 300 bars before as_of is refused even if many bars follow it.
                if (request->lookback && bars->size() < *request->lookback)
                    co_return bad(
                        fmt::format("The lookback of {} bars is longer than the history ({} bars).",
                                    *request->lookback, bars->size()));
                // Moves the request and the bars into the closure. Both are spent after this line,
                // so checks that read them have to stand above it.
                auto job = [job = PriceJob{std::move(*request), std::move(*bars)}]() {
                    std::string error;
                    auto answer = run_price(job, error);
                    return std::pair{std::move(answer), std::move(error)};
                };
                auto [answer, error] = co_await off_thread(s.pool, std::move(job));
                if (!error.empty()) co_return bad(error);
                co_return server::json_response(answer);
            });
        !r)
        return r;

    if (auto r = router.add(
            verb::post, path("volatility"), server::Access::Token,
            [db, &s](Request& req) -> awaitable<Response> {
                auto body = server::parse_object_body(req);
                if (!body) co_return body.error();
                auto request = read_volatility_request(*body);
                if (!request) co_return bad(request.error());
                // This request has no lookback of its own here: it asks for twice the default
                // number of bars and accepts fewer.
                auto bars = fit_bars(db(), request->symbol, request->timeframe, kDefaultFitBars * 2,
                                     request->as_of);
                if (!bars) co_return bars.error();
                auto job = [r = std::move(*request), bars = std::move(*bars)]() {
                    auto f = forecast_volatility(r.method, bars, r.horizon, r.proxy, r.params);
                    if (!f) return std::pair{json::object{}, f.error()};
                    // A per-bar sigma is scaled to a year by the square root of the bars in one:
                    // 0.01 per bar with 252 bars a year gives about 0.159.
                    const double per_year = r.timeframe.bars_per_year;
                    json::array vol;
                    for (double v : f->sigma_bar) vol.push_back(v * std::sqrt(per_year));
                    // annualized_vol and sigma_bar_return describe the first step ahead only,
                    // forecast_vol the whole path, annualised. horizon_sigma_return covers the
                    // horizon as one figure and is not annualised.
                    json::object answer{
                        {"method", r.method},
                        {"horizon", r.horizon},
                        {"annualized_vol", f->sigma_bar.front() * std::sqrt(per_year)},
                        {"sigma_bar_return", f->sigma_bar.front()},
                        {"horizon_sigma_return", f->horizon_sigma},
                        {"bars_per_year", per_year},
                        {"forecast_epoch",
                         json::value_from(future_times(r.timeframe, bars.back().time, r.horizon))},
                        {"forecast_vol", std::move(vol)},
                        {"last_epoch", bars.back().time}};
                    return std::pair{std::move(answer), std::string()};
                };
                auto [answer, error] = co_await off_thread(s.pool, std::move(job));
                if (!error.empty()) co_return bad(error);
                co_return server::json_response(answer);
            });
        !r)
        return r;

    // The last registration, so its result is the result of the whole function.
    return router.add(
        verb::post, path("backtest"), server::Access::Token,
        [db, &s](Request& req) -> awaitable<Response> {
            auto body = server::parse_object_body(req);
            if (!body) co_return body.error();
            auto request = read_backtest_request(*body);
            if (!request) co_return bad(request.error());
            const auto& e = request->evaluation;
            // The same sum as in evaluate(), with 30 standing for its kMinimumFit; the two must
            // change together or too few bars are loaded. Horizon 10 with 20 steps spaced 5 apart
            // needs 30 + 10 + 95 = 135.
            const std::size_t needed =
                30 + e.horizon + static_cast<std::size_t>(e.steps - 1) * e.spacing;
            // Loads at least the default number of bars, so that small backtests still fit on a
            // long history, and at most four times kMaxHistoryBars. If the cap or the history
            // leaves fewer than needed, evaluate() refuses with its own sentence. No anchor is
            // given, so the bars run up to the newest complete one.
            auto bars =
                fit_bars(db(), request->symbol, request->timeframe,
                         std::min<std::size_t>(std::max<std::size_t>(needed, kDefaultFitBars),
                                               kMaxHistoryBars * 4),
                         std::nullopt);
            if (!bars) co_return bars.error();
            auto job = [r = std::move(*request), bars = std::move(*bars)]() {
                // A failure here concerns the whole backtest, such as too few bars. A method that
                // fails at one anchor does not end up here: its message is kept in that step.
                auto results = evaluate(bars, r.evaluation);
                if (!results) return std::pair{json::object{}, results.error()};
                return std::pair{backtest_answer(*results, r.evaluation.spacing), std::string()};
            };
            auto [answer, error] = co_await off_thread(s.pool, std::move(job));
            if (!error.empty()) co_return bad(error);
            co_return server::json_response(answer);
        });
}

}  // namespace brevant::engine::forecast
