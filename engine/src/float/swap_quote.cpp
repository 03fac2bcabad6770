/*
 * Works in whole base units throughout, so no amount passes through floating point. The coin table
 * supplies the chain and decimals that pair routing, unit conversion and dollar valuation depend
 * on. Judging a quote has two stages: minimum, dollar values and cost are figured first, then the
 * guards run in a fixed order and stop at the first failure, so a refused quote still carries its
 * figures. Memo parsing stands apart and yields the destination and limit for a caller to compare.
 * Nothing here keeps state between calls.
 */
#include "float/swap_quote.hpp"

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "float/send_amounts.hpp"

namespace brevant::engine::float_wallet {

namespace {

// Lookups match the first column exactly, letter case included. Decimals must stay at 6 or above,
// because fine_usd subtracts 6 from them.
constexpr std::array<SwapCoin, 8> kSwapCoins{{
    {"BTC", Chain::Btc, 8, "BTC.BTC", "", true},
    {"ETH", Chain::Eth, 18, "ETH.ETH", "", true},
    {"USDC", Chain::Eth, 6, "ETH.USDC-0XA0B86991C6218B36C1D19D4A2E9EB0CE3606EB48",
     "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", false},
    {"USDT", Chain::Eth, 6, "ETH.USDT-0XDAC17F958D2EE523A2206206994597C13D831EC7",
     "0xdAC17F958D2ee523a2206206994597C13D831ec7", false},
    {"PAXG", Chain::Eth, 18, "", "0x45804880De22913dAFE09f4980848ECE6EcbAf78", false},
    // No token contract is known for AVA here, so no venue is asked about it.
    {"AVA", Chain::Eth, 18, "", "", false},
    {"TRX", Chain::Tron, 6, "", "", true},
    {"USDT-TRC20", Chain::Tron, 6, "", "", false},
}};

// USDT-TRC20 is left out on purpose of both uses: it cannot partner a stable-only coin and gets no
// one-dollar fallback price.
bool stablecoin(std::string_view coin) {
    return coin == "USDC" || coin == "USDT";
}
bool stable_only(std::string_view coin) {
    return coin == "PAXG" || coin == "AVA";
}

Wei pow10(int n) {
    Wei v = 1;
    for (int i = 0; i < n; ++i) v *= 10;
    return v;
}

// Value in 1e-8 dollars (the finest a price is kept to), rounded up.
std::optional<Wei> fine_usd(Wei units, int decimals, const std::string& price) {
    // Taking 6 off the decimals makes the result a million times larger, turning cents into 1e-8
    // dollars. One USDC is 1,000,000 units; read with 0 decimals at price 1 it gives 100,000,000,
    // which is one dollar.
    return usd_cents(units, decimals - 6, price);
}

// 1e-8 dollars to dollars with two decimals, halves away from zero.
std::string fine_to_dollars(Wei fine, bool negative) {
    // Adding half a cent before dividing rounds to the nearest: 1,234,500,000 (12.345 dollars)
    // becomes 1235 cents.
    const Wei cents = (fine + 500'000) / 1'000'000;
    // The sign is dropped when the amount rounds to zero cents, so no negative zero is shown.
    return (negative && cents > 0 ? "-" : "") + cents_text(cents);
}

std::optional<Wei> digits_value(std::string_view text) {
    // The length cap keeps the value below 10^36 while it is built up digit by digit.
    if (text.empty() || text.size() > 36) return std::nullopt;
    Wei v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

}  // namespace

std::optional<SwapCoin> swap_coin(std::string_view coin) {
    for (const auto& c : kSwapCoins)
        if (c.coin == coin) return c;
    return std::nullopt;
}

std::expected<int, std::string> venue_for_pair(std::string_view from, std::string_view to) {
    const auto a = swap_coin(from);
    const auto b = swap_coin(to);
    if (!a || !b) return std::unexpected(std::string("Choose one of the float's coins."));
    if (from == to) return std::unexpected(std::string("Choose two different coins."));
    for (std::string_view c : {from, to}) {
        // The equality check above guarantees that exactly one side matches, so this picks the
        // opposite coin.
        const std::string_view other = c == from ? to : from;
        if (stable_only(c) && !stablecoin(other))
            return std::unexpected(fmt::format("{} pairs only with USDC or USDT.", c));
    }
    // Must come before the Bitcoin test, or BTC against TRX would be routed to THORChain.
    if (a->chain == Chain::Tron || b->chain == Chain::Tron)
        return std::unexpected(
            std::string("Swaps of Tron coins are not available in this version."));
    // With Tron gone, a Bitcoin side means the other is on Ethereum; what remains after this is
    // Ethereum on both sides.
    if (a->chain == Chain::Btc || b->chain == Chain::Btc) return kVenueThorchain;
    return kVenueKyberSwap;
}

// Coins finer than 8 decimals lose the remainder: 10^18 wei becomes 10^8, and anything under 10^10
// wei becomes 0. A 6-decimal coin is multiplied by 100 and stays exact.
Wei to_thorchain_units(Wei units, int decimals) {
    return decimals >= 8 ? units / pow10(decimals - 8) : units * pow10(8 - decimals);
}

// Here the 6-decimal coins are the ones rounded down: 12,345 becomes 123. A round trip through
// both functions may therefore return less than it was given.
Wei from_thorchain_units(Wei e8, int decimals) {
    return decimals >= 8 ? e8 * pow10(decimals - 8) : e8 / pow10(8 - decimals);
}

// An empty rate counts as missing. A known rate wins over the one-dollar fallback, so a stablecoin
// off its peg is valued at its real price.
std::optional<std::string> swap_price(std::string_view coin, std::optional<std::string> rate) {
    if (rate && !rate->empty()) return rate;
    if (stablecoin(coin)) return std::string("1");
    return std::nullopt;
}

std::optional<MemoParts> parse_swap_memo(std::string_view memo) {
    std::vector<std::string_view> parts;
    // Empty fields are kept so that positions stay fixed, and even an empty memo yields one part,
    // which makes parts[0] valid below.
    while (true) {
        const auto colon = memo.find(':');
        parts.push_back(memo.substr(0, colon));
        if (colon == std::string_view::npos) break;
        memo.remove_prefix(colon + 1);
    }
    std::string action(parts[0]);
    for (auto& c : action) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (parts.size() < 3 || (action != "=" && action != "SWAP" && action != "S"))
        return std::nullopt;
    MemoParts out;
    const auto dest = parts[2];
    out.destination = std::string(dest.substr(0, dest.find('/')));
    if (out.destination.empty()) return std::nullopt;
    if (parts.size() > 3) {
        // The limit is digits, optionally as "123e4", before any streaming parameters.
        const auto limit = parts[3].substr(0, parts[3].find('/'));
        const auto e = limit.find_first_of("eE");
        auto mantissa = digits_value(limit.substr(0, e));
        // "123e4" gives 1,230,000. An unreadable exponent, or one above 30, leaves the limit unset
        // instead of passing the bare mantissa off as the limit; the memo itself is still
        // accepted.
        if (mantissa && e != std::string_view::npos) {
            auto exponent = digits_value(limit.substr(e + 1));
            if (exponent && *exponent <= 30)
                out.limit_e8 = *mantissa * pow10(static_cast<int>(*exponent));
        } else if (mantissa) {
            out.limit_e8 = *mantissa;
        }
    }
    return out;
}

JudgedQuote judge_quote(const QuoteCheck& check, const VenueQuote& venue) {
    JudgedQuote out;
    out.expected_out = venue.expected_out;
    // Without a venue limit the slippage is taken off, rounding down: 1,000,000 at 50 bps gives
    // 995,000.
    out.min_out = venue.min_out.value_or(
        venue.expected_out * static_cast<unsigned>(10'000 - check.slippage_bps) / 10'000);
    std::optional<Wei> in_value;
    std::optional<Wei> out_value;
    if (check.from_price)
        in_value = fine_usd(check.amount_in, check.from.decimals, *check.from_price);
    if (check.to_price)
        out_value = fine_usd(venue.expected_out, check.to.decimals, *check.to_price);
    if (out_value) out.expected_out_usd = fine_to_dollars(*out_value, false);
    // A zero input value would divide by zero below, so the cost stays unset and a later guard
    // refuses the quote.
    if (in_value && out_value && *in_value > 0) {
        // Negative means the swap returns more than it costs. The smaller value is taken from the
        // larger and the sign kept apart, so the subtraction cannot go below zero.
        const bool negative = *out_value > *in_value;
        const Wei cost = negative ? *out_value - *in_value : *in_value - *out_value;
        out.cost_usd = fine_to_dollars(cost, negative);
        // Half the divisor rounds to the nearest bp: 100 dollars in and 98.765 out is 123.5 bps,
        // giving 124.
        const auto bps = static_cast<std::int64_t>((cost * 10'000 + *in_value / 2) / *in_value);
        out.cost_bps = negative ? -bps : bps;
    }

    using Params = std::vector<std::pair<std::string, std::string>>;
    // Fills in the refusal on top of the figures already in out and returns a copy.
    auto reject = [&](std::string_view code, std::string why, Params params = {}) {
        out.allowed = false;
        out.reject_reason = std::move(why);
        out.reject_code = std::string(code);
        out.reject_params = std::move(params);
        return out;
    };
    const std::string from_coin(check.from.coin);
    if (!check.can_execute)
        return reject("float.swap_source_unavailable",
                      fmt::format("Swaps paid from {} are not available in this version yet, so "
                                  "this quote cannot be carried out.",
                                  from_coin),
                      {{"coin", from_coin}});
    // Zero means no expiry was given; a quote expiring this very second counts as expired.
    if (venue.expiry_unix != 0 && venue.expiry_unix <= check.now_unix)
        return reject("float.quote_expired",
                      "The venue's quote has already expired. Ask for a new quote.");
    if (venue.expected_out == 0)
        return reject("float.swap_nothing_out", "The venue offers nothing for this amount.");
    std::string payout = venue.payout_to;
    std::string own = check.own_destination;
    // Ethereum addresses may differ in letter case through their checksum and still be equal.
    // Bitcoin's are compared as written, since case carries meaning in its older format.
    if (check.to.chain == Chain::Eth) {
        for (auto& c : payout) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (auto& c : own) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A quote that names no payout address is refused here too, as long as the float's own address
    // is set.
    if (payout != own)
        return reject("float.swap_payout_foreign",
                      "The venue's quote pays out to another address than the float's own, so it "
                      "is refused.");
    if (venue.min_in && check.amount_in < *venue.min_in) {
        const auto least = units_text(*venue.min_in, check.from.decimals);
        return reject("float.swap_below_minimum",
                      fmt::format("The amount is below the venue's recommended minimum of {} {}; a "
                                  "smaller swap may be lost to fees.",
                                  least, from_coin),
                      {{"minimum", least}, {"coin", from_coin}});
    }
    // The source coin is checked first, so it is the one named when both prices are missing.
    for (const auto* side : {&check.from, &check.to}) {
        const auto& price = side == &check.from ? check.from_price : check.to_price;
        if (!price)
            return reject("float.swap_no_price",
                          fmt::format("No dollar price of {} is known in this vault, so the swap's "
                                      "cost cannot be checked.",
                                      side->coin),
                          {{"coin", std::string(side->coin)}});
    }
    // Reached with both prices present when a value could not be computed or the input is worth
    // zero.
    if (!out.cost_bps)
        return reject("float.swap_cost_unknown",
                      "The swap's cost against mid prices could not be figured.");
    // A cost equal to the maximum passes, and so does a negative one.
    if (*out.cost_bps > check.max_cost_bps)
        return reject(
            "float.swap_too_costly",
            fmt::format("The swap would cost {} bps against mid prices, more than the {} "
                        "bps allowed.",
                        *out.cost_bps, check.max_cost_bps),
            {{"cost", std::to_string(*out.cost_bps)}, {"max", std::to_string(check.max_cost_bps)}});
    out.allowed = true;
    return out;
}

}  // namespace brevant::engine::float_wallet
