#pragma once
// The generator's random numbers: xoshiro256** streams, one per area, so the records of one area
// stay the same when another area adds its own.
#include <cmath>
#include <cstdint>
#include <span>

#include "backtest/monte_carlo.hpp"

namespace brevant::engine::demo {

class DemoRandom {
  public:
    DemoRandom(std::uint64_t seed, std::uint64_t stream) : x_(seed, stream) {}

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(x_.next() >> 11) * 0x1.0p-53; }
    double between(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // A whole number in [lo, hi].
    int pick(int lo, int hi) {
        return lo + static_cast<int>(x_.below(static_cast<std::uint32_t>(hi - lo + 1)));
    }
    bool chance(double p) { return uniform() < p; }
    // Standard normal (Box–Muller; the second value is dropped to keep the stream simple).
    double normal() {
        const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
    }
    template <typename T>
    const T& one_of(std::span<const T> items) {
        return items[x_.below(static_cast<std::uint32_t>(items.size()))];
    }

  private:
    backtest::Xoshiro256 x_;
};

// The streams of the areas.
enum class Stream : std::uint64_t {
    Reference = 1,
    Ledger = 2,
    Backtests = 3,
    Prices = 4,
    Events = 5,
    Imports = 6,
    Trading = 7
};

inline DemoRandom random_for(std::uint64_t seed, Stream stream) {
    return DemoRandom(seed, static_cast<std::uint64_t>(stream));
}

}  // namespace brevant::engine::demo
