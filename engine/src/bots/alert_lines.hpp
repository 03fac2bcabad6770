#pragma once
// Alert lines drawn on the trading terminal's chart at a recommended order's entry. Only a
// connected terminal can draw them; the requests are still checked so a bad one is refused as such.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "contract/services.hpp"
#include "server/router.hpp"

namespace brevant::engine::bots {

inline constexpr std::size_t kMaxAlertLines = 200;

struct AlertLine {
    std::string symbol;
    double price = 0;  // a chart level only; nothing is summed or stored
    std::string direction;
};

// A JSON array of {Symbol, Price, Direction}; the sentence the UI shows when it is not one.
std::expected<std::vector<AlertLine>, std::string> read_alert_lines(std::string_view body);

std::expected<void, std::string> register_alert_line_endpoints(server::Router& router, Services& s);

}  // namespace brevant::engine::bots
