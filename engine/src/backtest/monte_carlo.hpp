#pragma once
// Monte Carlo over a run's closed-trade results: each simulation reorders (shuffle) or resamples
// with replacement (bootstrap) the trades and walks the equity from the deposit. The random
// numbers come from our own xoshiro256** stream and our own mapping to indices, so a seed gives
// the same answer on every machine and with any number of threads.
#include <boost/json/object.hpp>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "backtest/refusal.hpp"

namespace brevant::engine::backtest {

inline constexpr int kMaxSimulations = 20'000;
inline constexpr std::uint64_t kDefaultSeed = 42;
inline constexpr int kFanPoints = 200;  // fan samples at most this many trade numbers (+ 0)
inline constexpr int kHistogramBins = 20;

enum class McMethod { Shuffle, Bootstrap };

struct McRequest {
    int n_sims = 1000;
    McMethod method = McMethod::Shuffle;
    double ruin_drawdown = 0.5;  // fraction of the running peak
    std::uint64_t seed = kDefaultSeed;
    unsigned threads = 0;  // 0: every core
};

struct Percentiles {
    double p5 = 0, p25 = 0, p50 = 0, p75 = 0, p95 = 0;
};

struct PathStats {
    double final_equity = 0;
    double max_drawdown = 0;
    double max_drawdown_pct = 0;  // percent of the running peak
    int longest_losing_streak = 0;
};

struct McResult {
    McRequest request;
    int n_trades = 0;
    double deposit = 0;
    double prob_ruin = 0;
    double prob_loss = 0;
    Percentiles final_equity, max_drawdown, max_drawdown_pct, longest_losing_streak;
    std::vector<int> fan_x;
    std::vector<Percentiles> fan;  // one per fan_x
    std::vector<int> histogram_counts;
    std::vector<double> histogram_edges;  // fractions, counts + 1 of them
    PathStats actual;
    double actual_final_equity_percentile = 0;
    double actual_max_drawdown_percentile = 0;
};

// The request's own checks: 1 ≤ nSims ≤ 20,000, 0 < ruinDrawdown ≤ 1.
std::expected<void, Refusal> check_request(const McRequest& request);

// What the trades and the deposit must be to simulate: some trades, all finite, a deposit above 0.
std::expected<void, Refusal> check_inputs(std::span<const double> trades, double deposit);

// The run; a refusal is the sentence of check_request or check_inputs.

std::expected<McResult, std::string> run_monte_carlo(std::span<const double> trades, double deposit,
                                                     const McRequest& request);

// The statistics of one path in its own order.
PathStats walk_path(std::span<const double> trades, double deposit);

// numpy's default (linear) percentile of sorted-or-not values; reorders `values`.
Percentiles percentiles_of(std::span<double> values);

boost::json::object to_json(const McResult& result);

// xoshiro256** seeded through splitmix64: simulation `index` of `seed` has its own stream.
struct Xoshiro256 {
    std::uint64_t s[4];
    Xoshiro256(std::uint64_t seed, std::uint64_t index);
    std::uint64_t next() {
        const std::uint64_t result = rotl(s[1] * 5, 7) * 9;
        const std::uint64_t t = s[1] << 17;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 45);
        return result;
    }
    // An index in [0, bound): the top 53 bits as a fraction in [0, 1), times bound, floored.
    std::uint32_t below(std::uint32_t bound) {
        const double u = static_cast<double>(next() >> 11) * 0x1.0p-53;
        return static_cast<std::uint32_t>(u * static_cast<double>(bound));
    }
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
};

}  // namespace brevant::engine::backtest
