/*
 * Simulates many orderings or resamplings of a trade list and condenses them into percentiles,
 * probabilities, a fan of equity curves and a drawdown histogram. The request and inputs are
 * checked first, because later divisions and index draws rely on those limits. Worker threads then
 * fill shared columns, each simulation writing its own slots, and the summaries start after the
 * threads have joined. The percentile step reorders a column in place, so from then on its slots
 * no longer match simulation numbers.
 */
#include "backtest/monte_carlo.hpp"

#include <algorithm>
#include <atomic>
#include <boost/json/array.hpp>
#include <cmath>
#include <cstring>
#include <thread>

namespace brevant::engine::backtest {

namespace json = boost::json;

namespace {

constexpr int kChunk = 64;  // simulations a worker takes at a time

// Advances the caller's state by a fixed step and returns a mixed copy of it, so repeated calls on
// one variable give successive words. Unsigned overflow wraps and is part of the arithmetic.
std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The columns every simulation writes one value into.
struct Outcomes {
    // The vectors are sized before the workers start and do not grow while they run. Simulation s
    // writes slot s of each column and one slot per fan row, so no lock is needed.
    int n_sims;
    std::vector<double> final_equity, max_drawdown, max_drawdown_frac, streak;
    std::vector<unsigned char> ruined;
    std::vector<double> fan;  // fan point k of simulation s at k * n_sims + s
};

// Inputs shared by all the workers and read without changing them. The pointers borrow the
// caller's trades and the result's fan_x, so both must stay in place until the workers finish.
struct Walk {
    const double* trades;
    int n;
    double deposit;
    double ruin;
    McMethod method;
    const int* fan_x;
    int fan_points;
};

// One simulation; `scratch` holds n values and is the only memory it touches besides its outputs.
void simulate(const Walk& w, std::uint64_t seed, int s, double* scratch, Outcomes& out) {
    // The stream depends on the seed and the simulation number, not on the worker, so the way
    // chunks are handed out cannot change a result.
    Xoshiro256 rng(seed, static_cast<std::uint64_t>(s));
    // Drawing without replacement overwrites the array, so each shuffle starts from a fresh copy;
    // bootstrap reads the trades directly.
    if (w.method == McMethod::Shuffle) std::memcpy(scratch, w.trades, sizeof(double) * w.n);
    double equity = w.deposit, peak = w.deposit, max_dd = 0, max_frac = 0;
    int streak = 0, longest = 0, next_fan = 0;
    const std::size_t stride = static_cast<std::size_t>(out.n_sims);
    double* fan = out.fan.data() + s;
    if (w.fan_x[0] == 0) {
        fan[0] = equity;
        next_fan = 1;
    }
    for (int t = 0; t < w.n; ++t) {
        double v;
        if (w.method == McMethod::Shuffle) {
            // Fisher–Yates from the end: position i is final once drawn, so the walk reads it
            // at once and never has to store the permutation.
            const int i = w.n - 1 - t;
            const auto j = rng.below(static_cast<std::uint32_t>(i + 1));
            v = scratch[j];
            // The last undrawn value fills the gap. With three trades and j = 0 on the first draw,
            // value 0 is used, value 2 moves to slot 0, and the next draw picks from slots 0 and
            // 1.
            scratch[j] = scratch[i];
        } else {
            v = w.trades[rng.below(static_cast<std::uint32_t>(w.n))];
        }
        equity += v;
        peak = std::max(peak, equity);
        const double dd = peak - equity;
        max_dd = std::max(max_dd, dd);
        // The peak starts at a deposit above 0 and cannot fall, so the division is defined. The
        // largest fraction is tracked apart from the largest amount because they can occur at
        // different peaks.
        max_frac = std::max(max_frac, dd / peak);
        streak = v < 0 ? streak + 1 : 0;
        longest = std::max(longest, streak);
        // fan_x rises strictly, so comparing with the next point alone is enough. The value is
        // taken after trade t is added, hence t + 1.
        if (next_fan < w.fan_points && w.fan_x[next_fan] == t + 1) {
            fan[static_cast<std::size_t>(next_fan) * stride] = equity;
            ++next_fan;
        }
    }
    out.final_equity[s] = equity;
    out.max_drawdown[s] = max_dd;
    out.max_drawdown_frac[s] = max_frac;
    out.streak[s] = longest;
    // The ruin limit is at most 1, so an equity that touches 0 mid-walk counts as ruin even if it
    // recovers: its drawdown is then at least the whole peak.
    out.ruined[s] = (max_frac >= w.ruin || equity <= 0) ? 1 : 0;
}

// Runs job(id, begin, end) over [0, count) in chunks claimed from an atomic counter, so faster
// workers take more of them. Worker ids are below the thread count, which lets a caller keep one
// buffer per id. There are no more workers than chunks: 1000 items make 16 chunks and so at most
// 16 workers. It returns when all the work is done.
template <typename Job>
void parallel_for(int count, unsigned threads, Job job) {
    unsigned n = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    n = std::min<unsigned>(n, static_cast<unsigned>((count + kChunk - 1) / kChunk));
    std::atomic<int> next{0};
    auto worker = [&](unsigned id) {
        for (;;) {
            const int begin = next.fetch_add(kChunk);
            if (begin >= count) return;
            job(id, begin, std::min(count, begin + kChunk));
        }
    };
    if (n <= 1) {
        worker(0);
        return;
    }
    // The pool is declared after the counter and the worker lambda, so it is destroyed first.
    // Destroying a jthread joins it, which keeps both alive while threads still use them. The
    // calling thread works as id 0.
    std::vector<std::jthread> pool;
    pool.reserve(n - 1);
    for (unsigned i = 1; i < n; ++i) pool.emplace_back(worker, i);
    worker(0);
}

// Percentage of values not above x, ties included: for 1, 2, 2, 5 and x = 2 it is 75. An empty
// list gives 0.
double share_at_or_below(std::span<const double> values, double x) {
    std::size_t k = 0;
    for (double v : values) k += v <= x ? 1 : 0;
    return values.empty() ? 0 : 100.0 * static_cast<double>(k) / static_cast<double>(values.size());
}

json::object percentile_json(const Percentiles& p) {
    return {{"p5", p.p5}, {"p25", p.p25}, {"p50", p.p50}, {"p75", p.p75}, {"p95", p.p95}};
}

}  // namespace

// The index is spread over 64 bits before it is mixed with the seed, so neighbouring simulations
// start from different states. Index 0 leaves the seed as it is. The four state words are
// successive splitmix64 outputs.
Xoshiro256::Xoshiro256(std::uint64_t seed, std::uint64_t index) {
    std::uint64_t x = seed ^ (index * 0xD1B54A32D192ED03ull);
    for (auto& word : s) word = splitmix64(x);
}

std::expected<void, Refusal> check_request(const McRequest& r) {
    if (r.n_sims < 1 || r.n_sims > kMaxSimulations)
        return std::unexpected(Refusal{"The number of simulations must be between 1 and 20000.",
                                       "backtest.mc.simulations",
                                       {{"min", 1}, {"max", kMaxSimulations}}});
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(r.ruin_drawdown > 0 && r.ruin_drawdown <= 1))
        return std::unexpected(Refusal{
            "The ruin drawdown must be above 0 and at most 1.", "backtest.mc.ruin_drawdown", {}});
    return {};
}

std::expected<void, Refusal> check_inputs(std::span<const double> trades, double deposit) {
    if (trades.empty())
        return std::unexpected(
            Refusal{"The run has no closed trades to resample.", "backtest.mc.no_trades", {}});
    // The first test refuses NaN along with 0 and negatives; the second refuses infinity.
    if (!(deposit > 0) || !std::isfinite(deposit))
        return std::unexpected(
            Refusal{"The run's initial deposit must be above 0.", "backtest.mc.deposit", {}});
    for (double t : trades)
        if (!std::isfinite(t))
            return std::unexpected(Refusal{
                "A trade result is not a finite number.", "backtest.mc.trade_not_finite", {}});
    return {};
}

// Follows the same equity, peak and streak rules as simulate, so the real order can be ranked
// among the simulated ones. A trade of exactly 0 ends a losing streak. With a deposit of 100 and
// trades -10, -10, 30, the drawdown is 20, or 20 percent, and the streak is 2.
PathStats walk_path(std::span<const double> trades, double deposit) {
    PathStats p;
    double equity = deposit, peak = deposit, frac = 0;
    int streak = 0;
    for (double v : trades) {
        equity += v;
        peak = std::max(peak, equity);
        p.max_drawdown = std::max(p.max_drawdown, peak - equity);
        frac = std::max(frac, (peak - equity) / peak);
        streak = v < 0 ? streak + 1 : 0;
        p.longest_losing_streak = std::max(p.longest_losing_streak, streak);
    }
    p.final_equity = equity;
    p.max_drawdown_pct = frac * 100;
    return p;
}

// Partial selection avoids a full sort. The values must not hold NaN, which would break the
// ordering; an empty span gives all zeros.
Percentiles percentiles_of(std::span<double> values) {
    Percentiles out;
    if (values.empty()) return out;
    const std::size_t n = values.size();
    double* result[] = {&out.p5, &out.p25, &out.p50, &out.p75, &out.p95};
    const double ps[] = {5, 25, 50, 75, 95};
    std::size_t from = 0;  // everything before `from` is at or below the earlier ranks
    for (int k = 0; k < 5; ++k) {
        // The rank falls between two sorted positions. For 10, 20, 30, 40, 50 the 95th percentile
        // sits at 0.95 * 4 = 3.8, so it blends 40 and 50 to 48.
        const double pos = ps[k] / 100.0 * static_cast<double>(n - 1);
        const auto lo = static_cast<std::size_t>(std::floor(pos));
        const double frac = pos - static_cast<double>(lo);
        // The ranks are visited in ascending order, so each selection can leave out the part
        // already known to be small enough.
        std::nth_element(values.begin() + static_cast<std::ptrdiff_t>(from),
                         values.begin() + static_cast<std::ptrdiff_t>(lo), values.end());
        const double a = values[lo];
        double b = a;
        // After the selection everything past lo is at least as large, so the smallest of it is
        // the next sorted value. At the last position there is none and b stays equal to a.
        if (lo + 1 < n)
            b = *std::min_element(values.begin() + static_cast<std::ptrdiff_t>(lo + 1),
                                  values.end());
        // numpy's form of the linear blend, so both give the same last bit.
        *result[k] = frac >= 0.5 ? b - (b - a) * (1 - frac) : a + (b - a) * frac;
        from = lo;
    }
    return out;
}

std::expected<McResult, std::string> run_monte_carlo(std::span<const double> trades, double deposit,
                                                     const McRequest& request) {
    if (auto ok = check_request(request); !ok) return std::unexpected(std::move(ok.error().text));
    if (auto ok = check_inputs(trades, deposit); !ok)
        return std::unexpected(std::move(ok.error().text));

    const int n = static_cast<int>(trades.size());
    const int sims = request.n_sims;
    McResult r;
    r.request = request;
    r.n_trades = n;
    r.deposit = deposit;

    // Short runs get one point per trade, longer ones evenly spaced trade numbers rounded down:
    // 500 trades give 0, 2, 5, 7 and so on up to 500. As points is at most n, no number repeats.
    const int points = std::min(n, kFanPoints);
    for (int k = 0; k <= points; ++k)
        r.fan_x.push_back(static_cast<int>(static_cast<long long>(k) * n / points));

    Outcomes out{sims, {}, {}, {}, {}, {}, {}};
    out.final_equity.resize(sims);
    out.max_drawdown.resize(sims);
    out.max_drawdown_frac.resize(sims);
    out.streak.resize(sims);
    out.ruined.resize(sims);
    out.fan.resize(static_cast<std::size_t>(sims) * r.fan_x.size());
    const Walk walk{trades.data(),
                    n,
                    deposit,
                    request.ruin_drawdown,
                    request.method,
                    r.fan_x.data(),
                    static_cast<int>(r.fan_x.size())};

    // The count is settled here because scratch needs a buffer for every worker id before the
    // threads start.
    const unsigned workers =
        request.threads ? request.threads : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::vector<double>> scratch(workers, std::vector<double>(n));
    parallel_for(sims, workers, [&](unsigned id, int begin, int end) {
        double* buf = scratch[id].data();
        for (int s = begin; s < end; ++s) simulate(walk, request.seed, s, buf, out);
    });

    std::size_t ruined = 0, lost = 0;
    for (int s = 0; s < sims; ++s) {
        ruined += out.ruined[s];
        lost += out.final_equity[s] < deposit ? 1 : 0;
    }
    r.prob_ruin = static_cast<double>(ruined) / sims;
    r.prob_loss = static_cast<double>(lost) / sims;

    r.actual = walk_path(trades, deposit);
    // Under shuffle each path adds up the same trades, so final equities differ by rounding alone;
    // under bootstrap they really spread.
    r.actual_final_equity_percentile = share_at_or_below(out.final_equity, r.actual.final_equity);
    std::vector<double> pct(out.max_drawdown_frac.size());
    for (std::size_t i = 0; i < pct.size(); ++i) pct[i] = out.max_drawdown_frac[i] * 100;
    r.actual_max_drawdown_percentile = share_at_or_below(pct, r.actual.max_drawdown_pct);

    // Histogram of the maximum drawdown: whole-percent bins wide enough to hold the largest.
    const double worst = *std::max_element(pct.begin(), pct.end());
    // A worst drawdown of 50 percent gives ceil(50 / 20) = 3, so the bins cover 0 to 60 percent;
    // up to 20 percent the width stays 1.
    const double width = std::max(1.0, std::ceil(worst / kHistogramBins));
    r.histogram_counts.assign(kHistogramBins, 0);
    // A value on the top edge, such as 40 with width 2, would land in bin 20, so it is clamped
    // into the last one.
    for (double v : pct)
        ++r.histogram_counts[std::min(kHistogramBins - 1, static_cast<int>(v / width))];
    for (int i = 0; i <= kHistogramBins; ++i) r.histogram_edges.push_back(i * width / 100.0);

    r.final_equity = percentiles_of(out.final_equity);
    r.max_drawdown = percentiles_of(out.max_drawdown);
    r.max_drawdown_pct = percentiles_of(pct);
    r.longest_losing_streak = percentiles_of(out.streak);
    r.fan.resize(r.fan_x.size());
    // Each fan point owns a separate run of sims values, so the workers can reorder their rows at
    // the same time without overlapping.
    parallel_for(static_cast<int>(r.fan_x.size()), workers, [&](unsigned, int begin, int end) {
        for (int k = begin; k < end; ++k)
            r.fan[k] = percentiles_of(
                std::span<double>(out.fan.data() + static_cast<std::size_t>(k) * sims,
                                  static_cast<std::size_t>(sims)));
    });
    return r;
}

json::object to_json(const McResult& r) {
    json::object o;
    o["method"] = r.request.method == McMethod::Shuffle ? "shuffle" : "bootstrap";
    o["n_sims"] = r.request.n_sims;
    o["n_trades"] = r.n_trades;
    o["seed"] = r.request.seed;
    o["deposit"] = r.deposit;
    o["ruin_drawdown"] = r.request.ruin_drawdown;
    o["prob_ruin"] = r.prob_ruin;
    o["prob_loss"] = r.prob_loss;
    o["final_equity"] = percentile_json(r.final_equity);
    o["max_drawdown"] = percentile_json(r.max_drawdown);
    o["max_drawdown_pct"] = percentile_json(r.max_drawdown_pct);
    o["longest_losing_streak"] = percentile_json(r.longest_losing_streak);
    json::object fan;
    json::array x;
    for (int v : r.fan_x) x.push_back(v);
    fan["x"] = std::move(x);
    // Turns the list of percentile sets into one array per percentile, each parallel to x, by
    // reading the same member from every fan point.
    const std::pair<const char*, double Percentiles::*> keys[] = {{"p5", &Percentiles::p5},
                                                                  {"p25", &Percentiles::p25},
                                                                  {"p50", &Percentiles::p50},
                                                                  {"p75", &Percentiles::p75},
                                                                  {"p95", &Percentiles::p95}};
    for (auto [key, member] : keys) {
        json::array values;
        for (const auto& p : r.fan) values.push_back(p.*member);
        fan[key] = std::move(values);
    }
    o["fan"] = std::move(fan);
    json::array counts, edges;
    for (int c : r.histogram_counts) counts.push_back(c);
    for (double e : r.histogram_edges) edges.push_back(e);
    o["drawdown_histogram"] =
        json::object{{"counts", std::move(counts)}, {"edges", std::move(edges)}};
    o["actual"] = json::object{
        {"final_equity", r.actual.final_equity},
        {"max_drawdown", r.actual.max_drawdown},
        {"max_drawdown_pct", r.actual.max_drawdown_pct},
        {"longest_losing_streak", r.actual.longest_losing_streak},
        {"final_equity_percentile", r.actual_final_equity_percentile},
        {"max_drawdown_percentile", r.actual_max_drawdown_percentile},
    };
    return o;
}

}  // namespace brevant::engine::backtest
