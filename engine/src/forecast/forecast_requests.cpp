/*
 * Turns JSON request bodies into typed price, volatility and backtest requests, and turns method
 * lists and backtest results back into JSON. The readers share small helpers that return
 * std::expected, so the first field that fails ends the reading and its message goes back to the
 * caller. Symbol and timeframe are checked before the rest, because the backtest derives its
 * season from the parsed timeframe. One table of methods that cannot run here feeds the price
 * catalogue, the dimred catalogue and the refusal text, so these three stay in agreement. Apart
 * from constant tables the code keeps no state.
 */
#include "forecast/forecast_requests.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "forecast/params.hpp"

namespace brevant::engine::forecast {

namespace json = boost::json;

namespace {

// The needs text is a noun phrase without a final full stop, because it is placed both after
// "Needs" in the catalogues and inside the sentence built by unavailable_reason. The family
// becomes a key of the categories object.
struct Unavailable {
    std::string_view name, family, needs;
};

// Methods of the catalogue that need models or runtimes this installation does not carry.
constexpr Unavailable kUnavailable[] = {
    {"hmm_mc", "machine_learning", "a hidden Markov model runtime"},
    {"analog", "machine_learning", "a pattern library of analogue histories"},
    {"chronos2", "foundation_models", "the Chronos model weights"},
    {"chronos_bolt", "foundation_models", "the Chronos-Bolt model weights"},
    {"timesfm", "foundation_models", "the TimesFM model weights"},
    {"lag_llama", "foundation_models", "the Lag-Llama model weights"},
    {"mlf_rf", "machine_learning", "a machine-learning runtime (random forests)"},
    {"mlf_lightgbm", "machine_learning", "a machine-learning runtime (LightGBM)"},
    {"nhits", "neural", "a neural-network runtime (N-HiTS)"},
    {"nbeatsx", "neural", "a neural-network runtime (N-BEATSx)"},
    {"tft", "neural", "a neural-network runtime (Temporal Fusion Transformer)"},
    {"patchtst", "neural", "a neural-network runtime (PatchTST)"},
    {"gt_deepar", "neural", "the GluonTS runtime"},
    {"gt_sfeedforward", "neural", "the GluonTS runtime"},
    {"gt_prophet", "neural", "the GluonTS runtime with Prophet"},
    {"gt_tft", "neural", "the GluonTS runtime"},
    {"gt_wavenet", "neural", "the GluonTS runtime"},
    {"gt_deepnpts", "neural", "the GluonTS runtime"},
    {"gt_mqf2", "neural", "the GluonTS runtime"},
    {"gt_npts", "neural", "the GluonTS runtime"},
    {"ensemble", "machine_learning", "the trained models it combines"},
};

// Each name here must also stand in kUnavailable: dimred_catalogue looks it up there and uses the
// result without testing for a miss.
constexpr std::string_view kDimred[] = {
    "mlf_rf",          "mlf_lightgbm", "nhits",   "nbeatsx",    "tft",
    "patchtst",        "chronos_bolt", "timesfm", "lag_llama",  "gt_deepar",
    "gt_sfeedforward", "gt_prophet",   "gt_tft",  "gt_wavenet", "gt_deepnpts",
    "gt_mqf2",         "gt_npts",      "ensemble"};

// A missing field, a value that is not a string and an empty string all give the same message.
// Text made only of spaces passes, so callers check the content themselves.
std::expected<std::string, std::string> required_text(const json::object& body,
                                                      std::string_view name) {
    const auto* v = body.if_contains(name);
    if (!v || !v->is_string() || v->as_string().empty())
        return std::unexpected(fmt::format("The field {} is required.", name));
    return std::string(v->as_string());
}

template <typename T>
std::expected<T, std::string> bounded_int(const json::object& body, std::string_view name,
                                          int fallback, int min, int max) {
    // The full int range is passed here so that the limits are tested below, where the message can
    // name the field and both bounds.
    auto v = int_param(body, name, fallback, std::numeric_limits<int>::min(),
                       std::numeric_limits<int>::max());
    if (!v) return std::unexpected(v.error());
    if (*v < min || *v > max)
        return std::unexpected(fmt::format("The {} must be between {} and {}.", name, min, max));
    // The range test comes before the cast, so a T of std::size_t never receives a negative number
    // as long as min is not negative.
    return static_cast<T>(*v);
}

// The fields shared by the three request kinds. The method stays empty when read_common is told
// not to read one.
struct Common {
    std::string symbol;
    Timeframe timeframe;
    std::string method;
};

// Backtests pass false for with_method because they carry a list of methods instead. Only the
// presence of the method name is tested here, not whether a catalogue lists it.
std::expected<Common, std::string> read_common(const json::object& body, bool with_method) {
    auto symbol = required_text(body, "symbol");
    if (!symbol) return std::unexpected(symbol.error());
    if (!valid_symbol(*symbol))
        return std::unexpected("The symbol is not a valid instrument name.");
    auto tf_text = required_text(body, "timeframe");
    if (!tf_text) return std::unexpected(tf_text.error());
    auto tf = parse_timeframe(*tf_text);
    if (!tf) return std::unexpected(fmt::format("The timeframe {} is not known.", *tf_text));
    std::string method;
    if (with_method) {
        auto m = required_text(body, "method");
        if (!m) return std::unexpected(m.error());
        method = *m;
    }
    return Common{*symbol, *tf, method};
}

// An absent or null member counts as an empty object, so callers need no separate case for "no
// parameters". Another type, such as an array, is an error.
std::expected<json::object, std::string> object_member(const json::object& body,
                                                       std::string_view name) {
    const auto* v = body.if_contains(name);
    if (!v || v->is_null()) return json::object{};
    if (!v->is_object())
        return std::unexpected(fmt::format("The field {} must be an object.", name));
    return v->as_object();
}

// The result has two layers: an error means the text was unreadable, while a success holding an
// empty optional means no anchor was given. A JSON number is refused, so epoch seconds must be
// sent as a string of digits.
std::expected<std::optional<std::int64_t>, std::string> as_of_member(const json::object& body) {
    const auto* v = body.if_contains("as_of");
    if (!v || v->is_null()) return std::optional<std::int64_t>{};
    if (!v->is_string())
        return std::unexpected("The anchor time must read like 2024-05-01 13:00:00.");
    auto t = parse_as_of(v->as_string());
    if (!t) return std::unexpected("The anchor time must read like 2024-05-01 13:00:00.");
    return t;
}

}  // namespace

// Accepts 1 to 32 characters and requires a letter or digit first, so "EUR/USD" passes while
// "#US30" and ".x" do not. The casts to unsigned char are needed because std::isalnum is undefined
// for negative char values.
bool valid_symbol(std::string_view s) {
    return !s.empty() && s.size() <= 32 && std::isalnum(static_cast<unsigned char>(s[0])) &&
           std::ranges::all_of(s, [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' ||
                      c == '-' || c == '#' || c == '/';
           });
}

std::optional<std::int64_t> parse_as_of(std::string_view text) {
    // Text of 1 to 12 digits is taken as epoch seconds already. The length limit keeps the sum far
    // inside 64 bits, and a 13-digit millisecond value falls through and is refused.
    if (!text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }) &&
        text.size() <= 12) {
        std::int64_t v = 0;
        for (char c : text) v = v * 10 + (c - '0');
        return v;
    }
    // The length is tested first, which makes the fixed positions read afterwards valid.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // A character that is not a digit gives -1, which the range checks below then reject, so no
    // separate error path is needed.
    auto num = [&](std::size_t pos, std::size_t len) -> int {
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2),
        s = num(17, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        s < 0 || s > 59)
        return std::nullopt;
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end, where it cannot shift later months.
    y -= mo <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    // Day within the March-based year, from 0. For 1 May the month index is 2, and (153 * 2 + 2) /
    // 5 gives 61, the days of March and April.
    const int doy = (153 * (mo > 2 ? mo - 3 : mo + 9) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 moves day zero from 1 March of year 0 to 1
    // January 1970. For 2024-05-01 this is 5 * 146097 + 8827 - 719468 = 19844.
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    // The clock time is taken as it stands, with no time zone offset: 2024-05-01 13:00:00 gives
    // 19844 * 86400 + 46800 = 1714568400.
    return days * 86'400 + h * 3600 + mi * 60 + s;
}

// Bars per seasonal cycle. The daily and longer frames are matched by name first, since dividing a
// day by their length would give 1 or 0. Hourly bars give 24, five-minute bars 288, and one-minute
// bars are cut from 1440 to 288.
int default_season(const Timeframe& tf) {
    if (tf.name == "MN1") return 12;
    if (tf.name == "W1") return 52;
    if (tf.name == "D1") return 5;
    // Intraday: one day of bars, at most 288 so the seasonal fit stays affordable.
    return static_cast<int>(std::min<std::int64_t>(86'400 / tf.seconds, 288));
}

std::expected<PriceRequest, std::string> read_price_request(const json::object& body) {
    auto common = read_common(body, true);
    if (!common) return std::unexpected(common.error());
    // The values are positional, so they must follow the order of the fields in PriceRequest. The
    // zero horizon is only a placeholder, overwritten below or dropped with an error.
    PriceRequest r{
        common->symbol, common->timeframe, common->method, 0, "price", {}, 0.1, {}, {}, {}};
    auto horizon = bounded_int<int>(body, "horizon", 12, 1, kMaxHorizon);
    if (!horizon) return std::unexpected(horizon.error());
    r.horizon = *horizon;
    if (const auto* t = body.if_contains("target"); t && !t->is_null()) {
        // The comparison is exact, so "Price" is refused. When the field is absent or null the
        // target stays "price".
        if (!t->is_string() || (t->as_string() != "price" && t->as_string() != "return"))
            return std::unexpected("The target must be price or return.");
        r.target = std::string(t->as_string());
    }
    // Presence is tested first because the fallback of 0 lies below the minimum of 50. Without a
    // lookback in the body the field stays unset.
    if (const auto* l = body.if_contains("lookback"); l && !l->is_null()) {
        auto lookback = bounded_int<std::size_t>(body, "lookback", 0, 50, 1'000'000);
        if (!lookback) return std::unexpected(lookback.error());
        r.lookback = *lookback;
    }
    auto alpha = number_param(body, "ci_alpha", 0.1, 0.001, 0.999);
    if (!alpha) return std::unexpected(alpha.error());
    r.ci_alpha = *alpha;
    auto as_of = as_of_member(body);
    if (!as_of) return std::unexpected(as_of.error());
    r.as_of = *as_of;
    auto params = object_member(body, "params");
    if (!params) return std::unexpected(params.error());
    r.params = std::move(*params);
    // Only the type is checked here; the name is passed on without a look at the dimred catalogue.
    if (const auto* d = body.if_contains("dimred_method"); d && !d->is_null()) {
        if (!d->is_string()) return std::unexpected("The field dimred_method must be text.");
        r.dimred_method = std::string(d->as_string());
    }
    return r;
}

// All parts are read before the request is built in one step, so a failure leaves no half-filled
// request. An unknown proxy returns the message of parse_proxy unchanged.
std::expected<VolatilityRequest, std::string> read_volatility_request(const json::object& body) {
    auto common = read_common(body, true);
    if (!common) return std::unexpected(common.error());
    auto horizon = bounded_int<int>(body, "horizon", 12, 1, kMaxHorizon);
    if (!horizon) return std::unexpected(horizon.error());
    auto proxy_text = text_param(body, "proxy", "squared_return");
    if (!proxy_text) return std::unexpected(proxy_text.error());
    auto proxy = parse_proxy(*proxy_text);
    if (!proxy) return std::unexpected(proxy.error());
    auto as_of = as_of_member(body);
    if (!as_of) return std::unexpected(as_of.error());
    auto params = object_member(body, "params");
    if (!params) return std::unexpected(params.error());
    return VolatilityRequest{common->symbol, common->timeframe, common->method, *horizon, *proxy,
                             *as_of,         std::move(*params)};
}

std::expected<BacktestRequest, std::string> read_backtest_request(const json::object& body) {
    auto common = read_common(body, false);
    if (!common) return std::unexpected(common.error());
    BacktestRequest r{common->symbol, common->timeframe, {}};
    // A reference into r, so filling e below fills the request that is returned.
    auto& e = r.evaluation;
    auto horizon = bounded_int<int>(body, "horizon", 12, 1, kMaxHorizon);
    auto steps = bounded_int<int>(body, "steps", 5, 1, 200);
    auto spacing = bounded_int<int>(body, "spacing", 20, 1, 100'000);
    // The three numbers are read together, but only one error is reported, in the order horizon,
    // steps, spacing.
    if (!horizon || !steps || !spacing)
        return std::unexpected(!horizon ? horizon.error()
                               : !steps ? steps.error()
                                        : spacing.error());
    auto slippage = number_param(body, "slippage_bps", 0, 0, 10'000);
    if (!slippage) return std::unexpected(slippage.error());
    e.horizon = *horizon;
    e.steps = *steps;
    e.spacing = *spacing;
    e.slippage_bps = *slippage;
    // The season comes from the timeframe and cannot be set through this field of the request
    // body.
    e.context = {default_season(r.timeframe)};
    const auto* methods = body.if_contains("methods");
    if (!methods || !methods->is_array() || methods->as_array().empty())
        return std::unexpected("Choose at least one method to compare.");
    for (const auto& m : methods->as_array()) {
        if (!m.is_string()) return std::unexpected("Every method must be a name.");
        const std::string name(m.as_string());
        // This test comes before the search in price_methods, so a listed but unavailable method
        // gets the reason it cannot run instead of being called unknown.
        if (auto why = unavailable_reason(name)) return std::unexpected(*why);
        if (std::ranges::find(price_methods(), name, &MethodInfo::name) == price_methods().end())
            return std::unexpected(fmt::format("The forecast method {} is not known.", name));
        // Tested before the push, so the twelfth name is accepted and the thirteenth refused. A
        // repeated name counts again.
        if (e.methods.size() >= 12) return std::unexpected("Compare at most 12 methods at once.");
        e.methods.push_back(name);
    }
    auto per = object_member(body, "params_per_method");
    if (!per) return std::unexpected(per.error());
    // Keys are stored as they come and are not matched against the chosen methods.
    for (const auto& [name, value] : *per) {
        if (!value.is_object())
            return std::unexpected("The parameters of each method must be an object.");
        e.params[std::string(name)] = value.as_object();
    }
    return r;
}

// The last time is first moved back to the start of its own bar, so the results lie on the bar
// grid even when it falls inside a bar. That bar is not included: the first entry is the one after
// it. A horizon of 0 gives an empty list.
std::vector<std::int64_t> future_times(const Timeframe& tf, std::int64_t last, int horizon) {
    std::vector<std::int64_t> out;
    std::int64_t t = bucket_start(tf, last);
    for (int h = 0; h < horizon; ++h) out.push_back(t = next_bucket(tf, t));
    return out;
}

// Serves methods that can run, so each entry is marked available and has an empty requires list.
// The keys match those price_catalogue writes for unavailable methods, so a client can read both
// alike.
json::array method_catalogue(const std::vector<MethodInfo>& methods) {
    json::array out;
    for (const auto& m : methods) {
        json::array params;
        for (const auto& p : m.params)
            params.push_back({{"name", p.name},
                              {"type", p.type},
                              {"default", p.default_text},
                              {"description", p.description}});
        out.push_back({{"method", m.name},
                       {"available", true},
                       {"description", m.description},
                       {"params", std::move(params)},
                       {"requires", json::array{}},
                       {"supports", {{"return", m.supports_return}}}});
    }
    return out;
}

json::object price_catalogue() {
    auto methods = method_catalogue(price_methods());
    json::object categories;
    for (const auto& m : price_methods()) {
        auto& list = categories[m.family];
        // Indexing a JSON object with a new key inserts null, so the first method of a family has
        // to turn that into an array before pushing.
        if (!list.is_array()) list = json::array{};
        list.as_array().push_back(json::string(m.name));
    }
    // Added after the runnable methods, so within a family that has both kinds the runnable ones
    // are listed first.
    for (const auto& u : kUnavailable) {
        methods.push_back({{"method", u.name},
                           {"available", false},
                           {"description", fmt::format("Needs {}", u.needs)},
                           {"params", json::array{}},
                           {"requires", json::array{json::string(u.needs)}},
                           {"supports", {{"return", false}}}});
        auto& list = categories[u.family];
        if (!list.is_array()) list = json::array{};
        list.as_array().push_back(json::string(u.name));
    }
    return {{"methods", std::move(methods)}, {"categories", std::move(categories)}};
}

json::object dimred_catalogue() {
    json::array methods;
    for (auto name : kDimred) {
        const auto* u = std::ranges::find(kUnavailable, name, &Unavailable::name);
        methods.push_back({{"method", name},
                           {"available", false},
                           {"description", fmt::format("Needs {}", u->needs)},
                           {"params", json::array{}},
                           {"requires", json::array{json::string(u->needs)}}});
    }
    return {{"methods", std::move(methods)}};
}

// An empty result means only that the name is not in the table. It does not prove that the method
// exists, which is why read_backtest_request also searches price_methods.
std::optional<std::string> unavailable_reason(std::string_view method) {
    const auto* u = std::ranges::find(kUnavailable, method, &Unavailable::name);
    if (u == std::end(kUnavailable)) return std::nullopt;
    return fmt::format("The method {} cannot run in this installation: it needs {}.", method,
                       u->needs);
}

json::object backtest_answer(const std::vector<MethodEvaluation>& results, int spacing) {
    json::object map;
    for (const auto& m : results) {
        json::array details;
        for (const auto& s : m.steps) {
            // An empty error text is what marks a step as successful. A failed step carries the
            // error and no forecast or score fields, so readers must look at success first.
            json::object d{{"anchor_epoch", s.anchor_time}, {"success", s.error.empty()}};
            if (!s.error.empty()) {
                d["error"] = s.error;
            } else {
                d["forecast"] = json::value_from(s.forecast);
                d["actual"] = json::value_from(s.actual);
                d["forecast_epoch"] = json::value_from(s.forecast_times);
                d["mae"] = s.mae;
                d["rmse"] = s.rmse;
                d["trade_return"] = s.trade_return;
            }
            details.push_back(std::move(d));
        }
        json::object row{{"success", m.success}, {"details", std::move(details)}};
        // The averages are left out for a failed method, not sent as zeros, which could be
        // mistaken for perfect scores.
        if (m.success) {
            row["avg_mae"] = m.avg_mae;
            row["avg_rmse"] = m.avg_rmse;
            row["avg_directional_accuracy"] = m.directional_accuracy;
            row["win_rate"] = m.win_rate;
            row["avg_trade_return"] = m.avg_trade_return;
        }
        // Rows are keyed by method name, so of two results with the same name the later one
        // remains.
        map[m.method] = std::move(row);
    }
    return {{"results", std::move(map)}, {"spacing", spacing}};
}

}  // namespace brevant::engine::forecast
