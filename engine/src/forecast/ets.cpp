// Exponential smoothing in its additive-error state space form: simple, Holt, damped Holt and
// Holt–Winters (additive season), fitted by least squares with Nelder–Mead and compared by AICc.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "forecast/optimize.hpp"
#include "forecast/price_methods.hpp"
#include "forecast/stats.hpp"

namespace brevant::engine::forecast {

namespace {

struct Layout {
    Trend trend;
    int m;  // season length; 0 without a season
    int alpha = 0, beta = -1, phi = -1, gamma = -1, l0, b0 = -1, s0 = -1, size;
};

Layout layout(Trend trend, int m) {
    Layout L{};
    L.trend = trend;
    L.m = m;
    int i = 1;
    if (trend != Trend::None) L.beta = i++;
    if (trend == Trend::Damped) L.phi = i++;
    if (m > 1) L.gamma = i++;
    L.l0 = i++;
    if (trend != Trend::None) L.b0 = i++;
    if (m > 1) {
        L.s0 = i;
        i += m;
    }
    L.size = i;
    return L;
}

struct Run {
    double sse = 0;
    double level = 0, slope = 0;
    std::vector<double> season;
};

Run filter(const Layout& L, std::span<const double> x, std::span<const double> y,
           std::span<const double> season_init) {
    Run r;
    const double alpha = x[L.alpha];
    const double beta = L.beta >= 0 ? x[L.beta] : 0.0;
    const double phi = L.phi >= 0 ? x[L.phi] : (L.trend == Trend::None ? 0.0 : 1.0);
    const double gamma = L.gamma >= 0 ? x[L.gamma] : 0.0;
    double l = x[L.l0];
    double b = L.b0 >= 0 ? x[L.b0] : 0.0;
    if (L.s0 >= 0)
        r.season.assign(x.begin() + L.s0, x.begin() + L.s0 + L.m);
    else
        r.season.assign(season_init.begin(), season_init.end());
    const std::size_t m = r.season.size();
    for (std::size_t t = 0; t < y.size(); ++t) {
        const double s = m ? r.season[t % m] : 0.0;
        const double e = y[t] - (l + phi * b + s);
        const double l_next = l + phi * b + alpha * e;
        b = phi * b + alpha * beta * e;
        l = l_next;
        if (m) r.season[t % m] = s + gamma * e;
        r.sse += e * e;
    }
    r.level = l;
    r.slope = b;
    return r;
}

}  // namespace

std::expected<EtsFit, std::string> fit_ets(std::span<const double> y, Trend trend, int season,
                                           int horizon) {
    const int m = season > 1 ? season : 0;
    const Layout L = layout(trend, m);
    const std::size_t n = y.size();
    const std::size_t needed = m ? static_cast<std::size_t>(2 * m) : (trend == Trend::None ? 3 : 5);
    if (n < std::max<std::size_t>(needed, static_cast<std::size_t>(L.size + 3)))
        return std::unexpected(fmt::format("Exponential smoothing needs at least {} bars.",
                                           std::max<std::size_t>(needed, L.size + 3)));

    std::vector<double> season_init;
    double l0 = y[0], b0 = n > 1 ? y[1] - y[0] : 0.0;
    if (m) {
        const double first = mean(y.subspan(0, m)), second = mean(y.subspan(m, m));
        // The first season's mean is the level at its middle; seasonal offsets are taken
        // around the trend line through it, and the level starts one step before the data.
        b0 = (second - first) / m;
        l0 = first - (m + 1) / 2.0 * b0;
        for (int i = 0; i < m; ++i)
            season_init.push_back(y[i] - (first + (i - (m - 1) / 2.0) * b0));
    }
    const auto [lo, hi] = std::ranges::minmax(y);
    const double range = std::max(hi - lo, 1e-12);

    std::vector<double> start(L.size), lower(L.size), upper(L.size);
    auto set = [&](int i, double s, double a, double b) {
        if (i < 0) return;
        start[i] = s;
        lower[i] = a;
        upper[i] = b;
    };
    set(L.alpha, 0.5, 1e-4, 0.9999);
    set(L.beta, 0.1, 1e-4, 0.9999);
    set(L.phi, 0.95, 0.8, 0.98);
    set(L.gamma, 0.05, 0.0, 0.9999);
    set(L.l0, l0, lo - range, hi + range);
    set(L.b0, b0, -range, range);
    // The seasonal states start from the first cycle and are refined with the rest.
    for (int k = 0; k < m; ++k) set(L.s0 + k, season_init[k], -range, range);

    auto objective = [&](std::span<const double> x) {
        if (L.gamma >= 0 && x[L.gamma] > 1.0 - x[L.alpha]) return 1e300;
        return filter(L, x, y, season_init).sse;
    };
    const auto best = nelder_mead(objective, start, Box{lower, upper}, 4000);
    const Run r = filter(L, best.x, y, season_init);

    EtsFit fit;
    fit.name = fmt::format("ETS(A,{},{})",
                           trend == Trend::None ? "N" : (trend == Trend::Damped ? "Ad" : "A"),
                           m ? "A" : "N");
    fit.sigma2 = r.sse / static_cast<double>(n);
    fit.alpha = best.x[L.alpha];
    fit.parameters = L.size + 1;
    const double k = fit.parameters;
    const double loglik = -0.5 * static_cast<double>(n) *
                          (std::log(2 * std::numbers::pi * std::max(fit.sigma2, 1e-300)) + 1);
    fit.aicc = -2 * loglik + 2 * k + (n > k + 1 ? 2 * k * (k + 1) / (n - k - 1) : 1e300);

    const double alpha = best.x[L.alpha];
    const double beta = L.beta >= 0 ? best.x[L.beta] : 0.0;
    const double phi = L.phi >= 0 ? best.x[L.phi] : (trend == Trend::None ? 0.0 : 1.0);
    const double gamma = L.gamma >= 0 ? best.x[L.gamma] : 0.0;
    double phi_sum = 0, phi_pow = 1, var = 1;
    for (int h = 1; h <= horizon; ++h) {
        phi_pow *= phi;
        phi_sum += trend == Trend::None ? 0.0 : phi_pow;
        const double s = m ? r.season[(n + h - 1) % m] : 0.0;
        fit.mean.push_back(r.level + phi_sum * r.slope + s);
        fit.variance_factor.push_back(var);
        // c_h for the next step: α(1 + β φ_h) + γ when the step closes a season.
        const double c = alpha + alpha * beta * phi_sum + ((m && h % m == 0) ? gamma : 0.0);
        var += c * c;
    }
    return fit;
}

}  // namespace brevant::engine::forecast
