/*
 * Smooths a series of numbers with one of four methods chosen by name and returns a series of the
 * same length. The causality setting is checked first; in the Kalman, Savitzky–Golay and Hampel
 * branches it decides whether a point may draw on later values. Each branch then reads its own
 * parameters, and a bad one ends the call with an error text. Points that a method cannot treat
 * keep their raw value, since the output starts as a copy of the input.
 */
#include "forecast/denoise.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "forecast/params.hpp"

namespace brevant::engine::forecast {

namespace {

constexpr DenoiseMethod kMethods[] = {
    {"ema", "Exponential moving average"},
    {"kalman", "Local-level Kalman filter (smoother when zero-phase)"},
    {"savgol", "Savitzky–Golay polynomial smoothing"},
    {"hampel", "Hampel filter: outliers replaced by the local median"},
};

// Takes a copy because nth_element reorders it, and needs at least one value. For an even count
// the lower middle value is the largest one before mid: {4, 1, 3, 2} gives (3 + 2) / 2 = 2.5.
double median(std::vector<double> v) {
    const auto mid = v.begin() + v.size() / 2;
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2) return *mid;
    return (*mid + *std::max_element(v.begin(), mid)) / 2;
}

// Savitzky–Golay weights for estimating the value at position `at` of a window of `len` points.
std::vector<double> savgol_weights(int len, int at, int order) {
    // Fits a polynomial by least squares with offsets measured from `at`. At offset 0 all terms
    // but the constant vanish, so row 0 of the pseudo-inverse holds the weights of the fitted
    // value. With order 0 each weight is 1 / len, a plain mean.
    Eigen::MatrixXd A(len, order + 1);
    for (int i = 0; i < len; ++i)
        for (int k = 0; k <= order; ++k) A(i, k) = std::pow(double(i - at), k);
    const Eigen::MatrixXd pinv = (A.transpose() * A).ldlt().solve(A.transpose());
    std::vector<double> w(len);
    for (int i = 0; i < len; ++i) w[i] = pinv(0, i);
    return w;
}

}  // namespace

std::span<const DenoiseMethod> denoise_methods() {
    return kMethods;
}

std::expected<std::vector<double>, std::string> denoise(std::string_view method,
                                                        std::span<const double> x,
                                                        const boost::json::object& params) {
    auto causality = text_param(params, "causality", method == "ema" ? "causal" : "zero_phase");
    if (!causality) return std::unexpected(causality.error());
    if (*causality != "causal" && *causality != "zero_phase")
        return std::unexpected("The causality must be causal or zero_phase.");
    const bool causal = *causality == "causal";
    const std::size_t n = x.size();
    std::vector<double> out(x.begin(), x.end());
    // Returning here lets the branches below use x[0] and n - 1 without a check of their own.
    if (n == 0) return out;

    if (method == "ema") {
        auto span = number_param(params, "span", 10, 1, 100'000);
        if (!span) return std::unexpected(span.error());
        // A span of 10 gives a weight of 2 / 11, about 0.18, to the newest value. The average
        // starts from the first raw value, already in out[0].
        const double a = 2 / (*span + 1);
        for (std::size_t i = 1; i < n; ++i) out[i] = a * x[i] + (1 - a) * out[i - 1];
        return out;
    }
    if (method == "kalman") {
        auto q = number_param(params, "q", 1e-3, 1e-12, 1e12);
        auto r = number_param(params, "r", 1.0, 1e-12, 1e12);
        if (!q || !r) return std::unexpected(!q ? q.error() : r.error());
        // Variances relative to the series' own step size, so the defaults suit any price.
        double scale = 0;
        for (std::size_t i = 1; i < n; ++i) scale += (x[i] - x[i - 1]) * (x[i] - x[i - 1]);
        // The floor keeps the variances above zero for a flat series, where the gain would
        // otherwise be 0 / 0.
        scale = n > 1 ? std::max(scale / (n - 1), 1e-24) : 1.0;
        const double Q = *q * scale, R = *r * scale;
        std::vector<double> m(n), P(n), mp(n), Pp(n);
        m[0] = x[0];
        P[0] = R;
        for (std::size_t i = 1; i < n; ++i) {
            mp[i] = m[i - 1];
            Pp[i] = P[i - 1] + Q;
            // The gain is the share of the new value that is taken over. With the default q and r
            // it is about 0.5 at the second point and settles near 0.03.
            const double K = Pp[i] / (Pp[i] + R);
            m[i] = mp[i] + K * (x[i] - mp[i]);
            P[i] = (1 - K) * Pp[i];
        }
        if (!causal)  // Rauch–Tung–Striebel pass backwards
            for (std::size_t i = n - 1; i-- > 0;) {
                // Pulls each estimate towards the smoothed one after it. The last point has no
                // successor and keeps its filtered value; mp[0] and Pp[0] are not set by the
                // filter and are not read here.
                const double G = P[i] / Pp[i + 1];
                m[i] += G * (m[i + 1] - mp[i + 1]);
            }
        return m;
    }
    if (method == "savgol") {
        auto window = int_param(params, "window", 11, 3, 1001);
        auto order = int_param(params, "polyorder", 2, 0, 6);
        if (!window || !order) return std::unexpected(!window ? window.error() : order.error());
        if (*order >= *window)
            return std::unexpected("The polynomial order must be below the window.");
        // A centred window needs a middle point, so an even length grows by one: 10 becomes 11.
        const int len = causal ? *window : (*window | 1);
        if (static_cast<std::size_t>(len) > n) return out;
        const int half = len / 2;
        const auto centred = savgol_weights(len, half, *order);
        const auto trailing = savgol_weights(len, len - 1, *order);
        for (std::size_t i = 0; i < n; ++i) {
            // With 100 points and a length of 11, zero-phase uses the centred window for points 5
            // to 94 and the trailing one for 95 to 99, and leaves 0 to 4 raw. Causal mode uses the
            // trailing window from point 10 on.
            const bool full_centre = !causal && i >= std::size_t(half) && i + half < n;
            const bool full_trail = i + 1 >= std::size_t(len);
            if (!full_centre && !full_trail) continue;  // too close to the start: raw value
            const auto& w = full_centre ? centred : trailing;
            const std::size_t first = full_centre ? i - half : i + 1 - len;
            double v = 0;
            for (int k = 0; k < len; ++k) v += w[k] * x[first + k];
            out[i] = v;
        }
        return out;
    }
    if (method == "hampel") {
        auto window = int_param(params, "window", 7, 1, 1000);
        auto sigmas = number_param(params, "n_sigmas", 3.0, 0.0, 100.0);
        if (!window || !sigmas) return std::unexpected(!window ? window.error() : sigmas.error());
        const std::size_t k = *window;
        for (std::size_t i = 0; i < n; ++i) {
            // The window reaches k points to each side, or back only when causal, and shrinks at
            // the ends of the series.
            const std::size_t lo = i >= k ? i - k : 0;
            const std::size_t hi = causal ? i : std::min(n - 1, i + k);
            std::vector<double> w(x.begin() + lo, x.begin() + hi + 1);
            const double med = median(w);
            for (auto& v : w) v = std::abs(v - med);
            // The factor 1.4826 turns the median absolute deviation into an estimate of the
            // standard deviation for normally distributed data.
            const double mad = 1.4826 * median(w);
            // When more than half of the window is equal the deviation is 0, and a point that
            // differs from the median at all is replaced. Windows are read from x, so a replaced
            // value does not affect its neighbours.
            if (std::abs(x[i] - med) > *sigmas * mad) out[i] = med;
        }
        return out;
    }
    return std::unexpected(fmt::format("The denoise method {} is not known.", method));
}

}  // namespace brevant::engine::forecast
