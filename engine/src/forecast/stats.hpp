#pragma once
// Small statistics helpers shared by the forecasting methods.
#include <span>

namespace brevant::engine::forecast {

double mean(std::span<const double> x);
// Sample variance (n − 1 in the denominator); 0 below two values.
double variance(std::span<const double> x);
// The standard normal quantile for probability p in (0, 1).
double normal_quantile(double p);

}  // namespace brevant::engine::forecast
