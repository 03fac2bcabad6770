// Monte Carlo of the backtest area, timed on one core and on all cores. Prints one JSON object
// per configuration: the wall time and the statistics, so bench/montecarlo_vs_numpy.py can check
// that numpy computed exactly the same numbers.
//   engine_montecarlo_bench SIMS TRADES SEED [THREADS...]
#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backtest/monte_carlo.hpp"

using namespace brevant::engine::backtest;

namespace {

// Trade results the numpy side builds the same way: a fixed mix of wins and losses.
std::vector<double> trades(int n) {
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) out[i] = static_cast<double>((i * 7919) % 201 - 96) * 1.25;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SIMS TRADES SEED [THREADS...]\n", argv[0]);
        return 2;
    }
    const int sims = std::atoi(argv[1]);
    const int n = std::atoi(argv[2]);
    const auto seed = std::strtoull(argv[3], nullptr, 10);
    std::vector<unsigned> thread_counts;
    for (int i = 4; i < argc; ++i)
        thread_counts.push_back(static_cast<unsigned>(std::atoi(argv[i])));
    if (thread_counts.empty()) thread_counts = {1, 0};
    const auto list = trades(n);
    for (unsigned threads : thread_counts) {
        McRequest req;
        req.n_sims = sims;
        req.seed = seed;
        req.ruin_drawdown = 0.3;
        req.threads = threads;
        double best = 1e300;
        boost::json::object stats;
        for (int repeat = 0; repeat < 3; ++repeat) {
            const auto start = std::chrono::steady_clock::now();
            auto result = run_monte_carlo(list, 10'000, req);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!result) {
                std::fprintf(stderr, "%s\n", result.error().c_str());
                return 1;
            }
            if (seconds < best) best = seconds;
            stats = to_json(*result);
        }
        boost::json::object line{{"threads", threads},
                                 {"sims", sims},
                                 {"trades", n},
                                 {"seconds", best},
                                 {"result", std::move(stats)}};
        std::printf("%s\n", boost::json::serialize(line).c_str());
        std::fflush(stdout);
    }
    return 0;
}
