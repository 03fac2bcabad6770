/*
 * Searches for the lowest value of a function by moving a simplex of n + 1 points through a box.
 * Each round ranks the points, then tries to replace the worst by reflection, expansion or
 * contraction, and shrinks everything towards the best point if those fail. The points and their
 * values sit in parallel vectors that must be updated together, while order only ranks indices
 * into them.
 */
#include "forecast/optimize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace brevant::engine::forecast {

// start must hold at least one value, and the box needs a lower and an upper bound for each
// coordinate, with lower not above upper.
Minimum nelder_mead(const std::function<double(std::span<const double>)>& f,
                    std::vector<double> start, const Box& box, int max_iterations,
                    double tolerance) {
    const std::size_t n = start.size();
    auto clamp = [&](std::vector<double>& x) {
        for (std::size_t i = 0; i < n; ++i) x[i] = std::clamp(x[i], box.lower[i], box.upper[i]);
    };
    auto eval = [&](const std::vector<double>& x) {
        const double v = f(x);
        // A NaN would break the ordering that the sort relies on, so a failed evaluation ranks as
        // the worst possible value.
        return std::isfinite(v) ? v : std::numeric_limits<double>::max();
    };
    clamp(start);
    std::vector<std::vector<double>> simplex(n + 1, start);
    for (std::size_t i = 0; i < n; ++i) {
        const double span = box.upper[i] - box.lower[i];
        double step = std::isfinite(span) ? 0.1 * span : std::max(0.1 * std::abs(start[i]), 0.1);
        // Stepping inwards keeps the new corner distinct from the start: from 0.95 in [0, 1] the
        // step of 0.1 becomes -0.1 and gives 0.85, where clamping alone would give 1.
        if (simplex[i + 1][i] + step > box.upper[i]) step = -step;
        simplex[i + 1][i] += step;
        clamp(simplex[i + 1]);
    }
    std::vector<double> values(n + 1);
    for (std::size_t i = 0; i <= n; ++i) values[i] = eval(simplex[i]);
    std::vector<std::size_t> order(n + 1);
    int it = 0;
    for (; it < max_iterations; ++it) {
        std::iota(order.begin(), order.end(), 0);
        std::ranges::sort(order, [&](auto a, auto b) { return values[a] < values[b]; });
        const std::size_t best = order.front(), worst = order.back(), second = order[n - 1];
        // The tolerance is relative to the best value; the added term keeps the threshold above
        // zero when that value is 0.
        if (std::abs(values[worst] - values[best]) <=
            tolerance * (std::abs(values[best]) + tolerance))
            break;
        std::vector<double> centroid(n, 0.0);
        // The worst point is last in order and is left out of the centroid.
        for (std::size_t k = 0; k < n; ++k)
            for (std::size_t i = 0; i < n; ++i) centroid[i] += simplex[order[k]][i] / double(n);
        // Negative t lands on the far side of the centroid from the worst point. With centroid 2
        // and worst 5, t = -1 gives -1, -2 gives -4 and 0.5 gives 3.5, before clamping.
        auto along = [&](double t) {
            std::vector<double> x(n);
            for (std::size_t i = 0; i < n; ++i)
                x[i] = centroid[i] + t * (simplex[worst][i] - centroid[i]);
            clamp(x);
            return x;
        };
        auto reflected = along(-1.0);
        const double fr = eval(reflected);
        if (fr < values[best]) {
            auto expanded = along(-2.0);
            const double fe = eval(expanded);
            if (fe < fr) {
                simplex[worst] = std::move(expanded);
                values[worst] = fe;
            } else {
                simplex[worst] = std::move(reflected);
                values[worst] = fr;
            }
            continue;
        }
        if (fr < values[second]) {
            simplex[worst] = std::move(reflected);
            values[worst] = fr;
            continue;
        }
        auto contracted = along(fr < values[worst] ? -0.5 : 0.5);
        const double fc = eval(contracted);
        if (fc < std::min(fr, values[worst])) {
            simplex[worst] = std::move(contracted);
            values[worst] = fc;
            continue;
        }
        // The best point, order[0], stays put while the others move halfway to it; midpoints of
        // points in the box need no clamping.
        for (std::size_t k = 1; k <= n; ++k) {
            auto& x = simplex[order[k]];
            for (std::size_t i = 0; i < n; ++i)
                x[i] = simplex[best][i] + 0.5 * (x[i] - simplex[best][i]);
            values[order[k]] = eval(x);
        }
    }
    // The last round may have changed values after order was sorted, so the minimum is looked up
    // afresh.
    const auto best = static_cast<std::size_t>(std::ranges::min_element(values) - values.begin());
    return {simplex[best], values[best], it};
}

}  // namespace brevant::engine::forecast
