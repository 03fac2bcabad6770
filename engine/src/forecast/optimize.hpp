#pragma once
// Nelder–Mead minimisation inside a box, with an iteration limit so every fit ends.
#include <functional>
#include <span>
#include <vector>

namespace brevant::engine::forecast {

struct Box {
    std::vector<double> lower, upper;
};

struct Minimum {
    std::vector<double> x;
    double value;
    int iterations;
};

Minimum nelder_mead(const std::function<double(std::span<const double>)>& f,
                    std::vector<double> start, const Box& box, int max_iterations = 2000,
                    double tolerance = 1e-10);

}  // namespace brevant::engine::forecast
