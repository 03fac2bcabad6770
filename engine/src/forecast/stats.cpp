/*
 * Computes the sample mean, the sample variance taken around that mean, and the inverse of the
 * standard normal distribution function, all without shared state.
 */
#include "forecast/stats.hpp"

#include <cmath>
#include <numeric>

namespace brevant::engine::forecast {

double mean(std::span<const double> x) {
    if (x.empty()) return 0.0;
    // The 0.0 seed makes the sum a double; an integer 0 would truncate at each addition.
    return std::accumulate(x.begin(), x.end(), 0.0) / static_cast<double>(x.size());
}

double variance(std::span<const double> x) {
    // Returning early also keeps size() - 1 from being zero or, on an empty span, wrapping around.
    // For 2, 4, 6 the squares sum to 8, and 8 / 2 gives 4.
    if (x.size() < 2) return 0.0;
    const double m = mean(x);
    double s = 0.0;
    for (double v : x) s += (v - m) * (v - m);
    return s / static_cast<double>(x.size() - 1);
}

// Needs p strictly between 0 and 1: at either end the logarithm is infinite and the result is NaN.
double normal_quantile(double p) {
    // Acklam's rational approximation refined by one Halley step (about 1e-15 relative error).
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                   -2.759285104469687e+02, 1.383577518672690e+02,
                                   -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                   -1.556989798598866e+02, 6.680131188771972e+01,
                                   -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                   -2.400758277161838e+00, -2.549732539343734e+00,
                                   4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                   2.445134137142996e+00, 3.754408661907416e+00};
    constexpr double low = 0.02425;
    double x;
    if (p < low) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 1 - low) {
        // The central fit is odd in q, so p = 0.5 gives 0; p = 0.975 still lands here, with q =
        // 0.475 and x near 1.96.
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        // Mirrors the lower tail through 1 - p, hence the negated quotient.
        const double q = std::sqrt(-2 * std::log(1 - p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // Half of erfc(-x/√2) is the normal distribution at x, so e is the error in probability; the
    // next line divides it by the density.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    const double u = e * std::sqrt(2 * M_PI) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

}  // namespace brevant::engine::forecast
