/*
 * Checks a posted JSON list of alert lines, then answers that no terminal is connected.
 * read_alert_lines stops at the first bad line and returns a sentence naming it, so its caller
 * gets the whole list or nothing. The endpoint turns that sentence into a 400; a list that passes
 * is dropped and answered with a 503.
 */
#include "bots/alert_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cctype>
#include <cmath>

#include "bots/symbol_name.hpp"
#include "entities/request_support.hpp"

namespace brevant::engine::bots {

namespace json = boost::json;
using server::Request;
using server::Response;
using server::http::status;
using server::http::verb;

namespace {

constexpr std::size_t kMaxDirectionChars = 32;

// Takes a JSON number, or a text that is a number up to its last character: "1.085" passes, while
// "1.085x" leaves strtod short of the end and fails. The error is empty because read_alert_lines
// gives its own sentence instead.
std::expected<double, std::string> price_of(const json::value* v) {
    if (v && v->is_number()) return v->to_number<double>();
    if (v && v->is_string()) {
        const std::string text(v->as_string());
        char* end = nullptr;
        const double p = std::strtod(text.c_str(), &end);
        if (!text.empty() && end && *end == '\0') return p;
    }
    return std::unexpected(std::string());
}

}  // namespace

std::expected<std::vector<AlertLine>, std::string> read_alert_lines(std::string_view body) {
    boost::system::error_code ec;
    auto parsed = json::parse(body, ec);
    if (ec || !parsed.is_array()) return std::unexpected("The alert lines must be a JSON list.");
    const auto& items = parsed.as_array();
    if (items.empty()) return std::unexpected("Give at least one alert line.");
    if (items.size() > kMaxAlertLines)
        return std::unexpected(fmt::format("At most {} alert lines go at once.", kMaxAlertLines));
    std::vector<AlertLine> lines;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto n = i + 1;
        if (!items[i].is_object())
            return std::unexpected(fmt::format("Alert line {} is not an object.", n));
        const auto& o = items[i].as_object();
        const auto* symbol = o.if_contains("Symbol");
        if (!symbol || !symbol->is_string() || !is_symbol_name(symbol->as_string()))
            return std::unexpected(fmt::format(
                "Alert line {}: the symbol must be 1 to 32 letters, digits or . _ - #.", n));
        auto price = price_of(o.if_contains("Price"));
        // The finite test is needed because strtod also reads "inf" and "nan", and NaN would slip
        // past the comparison with zero.
        if (!price || !std::isfinite(*price) || *price <= 0)
            return std::unexpected(
                fmt::format("Alert line {}: the price must be a number above zero.", n));
        std::string direction;
        // A missing or null direction is accepted and stays an empty text.
        if (const auto* d = o.if_contains("Direction"); d && !d->is_null()) {
            if (!d->is_string() || d->as_string().size() > kMaxDirectionChars)
                return std::unexpected(
                    fmt::format("Alert line {}: the direction must be a short text.", n));
            direction = std::string(d->as_string());
        }
        lines.push_back({std::string(symbol->as_string()), *price, std::move(direction)});
    }
    return lines;
}

std::expected<void, std::string> register_alert_line_endpoints(server::Router& router,
                                                               Services& s) {
    return router.add(
        verb::post, "/api/bots/CreateAlertLines", server::Access::Token,
        entities::vault_handler(s, false, [](vault::Database&, Request& req) -> Response {
            // Comes before the body is parsed, so a caller without the right gets that refusal and
            // not a message about the lines.
            if (auto refused = entities::refuse_unless(req, entities::Right::Write))
                return *refused;
            auto lines = read_alert_lines(req.body);
            if (!lines) return server::problem(status::bad_request, lines.error());
            // The engine reaches no trading terminal, so not one line can be drawn.
            return server::problem(status::service_unavailable,
                                   "No trading terminal is connected; nothing was changed.",
                                   "trading.no_terminal");
        }));
}

}  // namespace brevant::engine::bots
