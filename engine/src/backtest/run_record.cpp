/*
 * Checks and completes a run before it is stored, and makes keys from file content.
 * complete_and_check refuses a run without deals or without a positive deposit, then derives the
 * missing figures from the deal list; figures the file gave are kept.
 */
#include "backtest/run_record.hpp"

#include <sodium.h>

#include <cmath>

#include "backtest/deals.hpp"

namespace brevant::engine::backtest {

Refusal no_deals() {
    return file_refusal("The run has no deals.", "no_deals");
}

std::expected<void, Refusal> complete_and_check(RunRecord& run) {
    const auto* deals = run.results.if_contains("Deals");
    if (!deals || !deals->is_array() || deals->as_array().empty())
        return std::unexpected(no_deals());
    const double deposit = number_of(run.summary.if_contains("deposit"));
    if (!std::isfinite(deposit))
        return std::unexpected(
            file_refusal("The run does not name its initial deposit.", "no_deposit"));
    if (deposit <= 0)
        return std::unexpected(
            file_refusal("The run's initial deposit must be above 0.", "deposit_not_positive"));
    run.results["Deposit"] = deposit;

    const auto& list = deals->as_array();
    const auto trades = closed_trade_results(list);
    // Presence alone decides here, so a member that is there is never recomputed, whatever its
    // value.
    if (!run.summary.contains("trades"))
        run.summary["trades"] = static_cast<std::int64_t>(trades.size());
    // The rate is a fraction: 3 winners of 4 trades give 0.75, and a trade that ends at exactly 0
    // is no win. Without closed trades the figure stays absent, which avoids dividing by zero.
    if (!run.summary.contains("winRate") && !trades.empty()) {
        std::size_t wins = 0;
        for (double t : trades) wins += t > 0 ? 1 : 0;
        run.summary["winRate"] = static_cast<double>(wins) / static_cast<double>(trades.size());
    }
    if (!run.summary.contains("netProfit")) {
        double net = 0;
        for (const auto& v : list)
            if (v.is_object() && is_trade_deal(v.as_object())) net += deal_net(v.as_object());
        // Rounds to two decimals, so a sum of 10.126 becomes 10.13.
        run.summary["netProfit"] = std::round(net * 100) / 100;
    }
    if (!run.results.contains("NetProfit")) run.results["NetProfit"] = run.summary["netProfit"];
    return {};
}

// Equal bytes with an equal prefix give an equal key. The 16-byte digest becomes 32 hex digits
// after the colon.
std::string content_key(std::string_view prefix, std::string_view bytes) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(prefix) + ":" + hex;
}

}  // namespace brevant::engine::backtest
