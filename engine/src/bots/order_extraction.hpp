#pragma once
// Reads the trade plans out of a model's answer: the last fenced JSON block holding
// {"orders": [...]}, every order checked against one strict shape. Pure.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::engine::bots {

inline constexpr std::size_t kMaxOrdersPerAnswer = 20;
inline constexpr std::size_t kMaxReasonChars = 2000;

// One recommended order; prices and figures are exact decimal text.
struct ExtractedOrder {
    std::string order_type;  // Buy, Sell, BuyLimit, SellLimit, BuyStop, SellStop
    std::string direction;   // "long" or "short"
    std::string entry, sl, tp;
    std::string volume;  // "" when the model named none
    std::string rr;      // reward ÷ risk, 2 decimals
    std::string pwin;    // probability of reaching the take profit first, 0..1
    std::string edge;    // expected result in units of risk: pwin × rr − (1 − pwin), signed
    std::string reason;
};

// The orders of an answer (an empty list when the model saw no trade), or why the answer does
// not hold a well-formed plan; then it yields no order at all.
std::expected<std::vector<ExtractedOrder>, std::string> extract_orders(std::string_view answer);

}  // namespace brevant::engine::bots
