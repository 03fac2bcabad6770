/*
 * Fits ARIMA models to a series and forecasts from them. auto_arima first settles how often to
 * difference using the KPSS statistic, then walks through neighbouring orders, fitting each with
 * fit_arima and keeping the lowest AICc. A fit minimises the squared one-step errors that css
 * computes, with unstable coefficients priced out. forecast_arima reruns css to recover the
 * residuals, extends the differenced series, and sums it back to the level of the input, so it
 * must be given the same kind of series as the fit.
 */
#include "forecast/arima.hpp"

#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <tuple>

#include "forecast/optimize.hpp"
#include "forecast/stats.hpp"

namespace brevant::engine::forecast {

namespace {

// Works in place, losing one value per pass: 1, 4, 9, 16 becomes 3, 5, 7 and then 2, 2.
std::vector<double> difference(std::span<const double> y, int d) {
    std::vector<double> w(y.begin(), y.end());
    for (int k = 0; k < d && !w.empty(); ++k) {
        for (std::size_t i = 1; i < w.size(); ++i) w[i - 1] = w[i] - w[i - 1];
        w.pop_back();
    }
    return w;
}

// All roots of 1 − c1 z − … − cp z^p outside the unit circle (polynomial `c` of an AR side;
// for an MA side pass the negated coefficients).
bool roots_outside(std::span<const double> c) {
    // Trailing zero coefficients only lower the degree, so they are dropped before the matrix is
    // sized.
    std::size_t p = c.size();
    while (p > 0 && c[p - 1] == 0.0) --p;
    if (p == 0) return true;
    // Companion matrix of z^p − c1 z^(p−1) − … − cp: its eigenvalues are the inverse roots.
    Eigen::MatrixXd companion = Eigen::MatrixXd::Zero(p, p);
    for (std::size_t i = 0; i < p; ++i) companion(0, i) = c[i];
    for (std::size_t i = 1; i < p; ++i) companion(i, i - 1) = 1.0;
    const Eigen::VectorXcd eig = companion.eigenvalues();
    // The limit sits just under 1, so near-unit roots are refused as well: a single coefficient of
    // 0.5 passes, 1.0 does not.
    for (Eigen::Index i = 0; i < eig.size(); ++i)
        if (std::abs(eig[i]) >= 0.9999) return false;
    return true;
}

// Conditional sum of squares: the first p values serve only as history and keep a residual of 0.
// Residuals are left in e because later MA terms read them, and the forecast needs them too.
double css(std::span<const double> w, int p, int q, std::span<const double> ar,
           std::span<const double> ma, double mu, std::vector<double>& e) {
    const std::size_t n = w.size();
    e.assign(n, 0.0);
    double sum = 0;
    for (std::size_t t = static_cast<std::size_t>(p); t < n; ++t) {
        double pred = mu;
        for (int i = 0; i < p; ++i) pred += ar[i] * (w[t - 1 - i] - mu);
        for (int j = 0; j < q; ++j)
            if (t >= static_cast<std::size_t>(j + 1)) pred += ma[j] * e[t - 1 - j];
        e[t] = w[t] - pred;
        sum += e[t] * e[t];
    }
    return sum;
}

}  // namespace

// Compares the squared running sums of deviations from the mean with a long-run variance. A series
// that wanders builds large running sums and scores high; one that keeps returning to its mean
// scores low.
double kpss_statistic(std::span<const double> x) {
    const std::size_t n = x.size();
    if (n < 3) return 0.0;
    const double m = mean(x);
    double s = 0, eta = 0, g0 = 0;
    for (double v : x) {
        s += v - m;
        eta += s * s;
        g0 += (v - m) * (v - m);
    }
    // At n = 100 this gives 4 lags, weighted 0.8, 0.6, 0.4 and 0.2 below, so that distant
    // autocovariances count for less.
    const auto lags = static_cast<std::size_t>(std::trunc(4 * std::pow(n / 100.0, 0.25)));
    double lr = g0 / n;
    for (std::size_t l = 1; l <= lags && l < n; ++l) {
        double g = 0;
        for (std::size_t t = l; t < n; ++t) g += (x[t] - m) * (x[t - l] - m);
        lr += 2 * (1 - double(l) / (lags + 1)) * g / n;
    }
    if (lr <= 0) return 0.0;
    return eta / (double(n) * double(n) * lr);
}

int differences_needed(std::span<const double> y) {
    constexpr double kCritical = 0.463;
    int d = 0;
    std::vector<double> w(y.begin(), y.end());
    // At most two differences; a series that is constant or down to 10 values is left as it is.
    while (d < 2 && w.size() > 10 && variance(w) > 0 && kpss_statistic(w) > kCritical) {
        w = difference(w, 1);
        ++d;
    }
    return d;
}

std::expected<ArimaFit, std::string> fit_arima(std::span<const double> y, ArimaOrder order) {
    const auto w = difference(y, order.d);
    const int p = order.p, q = order.q;
    const int k = p + q + (order.constant ? 1 : 0);
    // Both limits grow with the order: p = 2, q = 2 needs 14 differenced values, p = 5, q = 0
    // needs 20.
    if (w.size() < static_cast<std::size_t>(std::max(p + q + 10, 2 * (p + 1) + 8)))
        return std::unexpected("Not enough bars for this ARIMA order.");
    const double w_mean = order.constant ? mean(w) : 0.0;
    std::vector<double> e;
    // The optimiser sees one flat vector: p AR coefficients, then q MA coefficients, then the mean
    // if there is a constant. start, lower and upper must follow the same layout. mu is the mean
    // of the differenced series, not an intercept.
    auto unpack = [&](std::span<const double> x, std::vector<double>& ar, std::vector<double>& ma,
                      double& mu) {
        ar.assign(x.begin(), x.begin() + p);
        ma.assign(x.begin() + p, x.begin() + p + q);
        mu = order.constant ? x[p + q] : 0.0;
    };
    std::vector<double> ar, ma, neg_ma;
    double mu = 0;
    auto objective = [&](std::span<const double> x) {
        unpack(x, ar, ma, mu);
        neg_ma.resize(q);
        for (int j = 0; j < q; ++j) neg_ma[j] = -ma[j];
        // A huge cost steers the search away from non-stationary or non-invertible models without
        // needing a constraint in the optimiser.
        if (!roots_outside(ar) || !roots_outside(neg_ma)) return 1e300;
        return css(w, p, q, ar, ma, mu, e);
    };
    std::vector<double> start(k, 0.0), lower(k, -0.99), upper(k, 0.99);
    if (order.constant) {
        const double sd = std::sqrt(std::max(variance(w), 1e-300));
        start[p + q] = w_mean;
        lower[p + q] = w_mean - 10 * sd;
        upper[p + q] = w_mean + 10 * sd;
    }
    // With nothing to estimate, the objective is evaluated once on the empty vector.
    const auto best = k ? nelder_mead(objective, start, Box{lower, upper}, 3000)
                        : Minimum{{}, objective(start), 0};
    ArimaFit fit;
    fit.order = order;
    unpack(best.x, fit.ar, fit.ma, fit.mu);
    const double n_eff = static_cast<double>(w.size() - p);
    fit.sigma2 = best.value / n_eff;
    // The extra parameter is the error variance. With 3 parameters and 50 residuals the
    // small-sample correction is 24 / 46, about 0.52.
    const double params = k + 1;
    const double loglik =
        -0.5 * n_eff * (std::log(2 * std::numbers::pi * std::max(fit.sigma2, 1e-300)) + 1);
    fit.aicc = -2 * loglik + 2 * params +
               (n_eff > params + 1 ? 2 * params * (params + 1) / (n_eff - params - 1) : 1e300);
    return fit;
}

std::expected<ArimaFit, std::string> auto_arima(std::span<const double> y, int max_p, int max_q) {
    if (y.size() < 20) return std::unexpected("ARIMA needs at least 20 bars.");
    // Fixed before the search, because AICc values are not comparable between series differenced a
    // different number of times.
    const int d = differences_needed(y);
    const bool allow_constant = d <= 1;
    std::map<std::tuple<int, int, bool>, double> tried;
    std::optional<ArimaFit> best;
    // Returns true only when the candidate becomes the new best. Failed fits are remembered too,
    // so no order is fitted twice.
    auto consider = [&](int p, int q, bool c) {
        if (p < 0 || q < 0 || p > max_p || q > max_q || (c && !allow_constant)) return false;
        const auto key = std::make_tuple(p, q, c);
        if (tried.contains(key)) return false;
        auto fit = fit_arima(y, {p, d, q, c});
        tried[key] = fit ? fit->aicc : 1e300;
        if (fit && (!best || fit->aicc < best->aicc)) {
            best = std::move(*fit);
            return true;
        }
        return false;
    };
    for (auto [p, q] : {std::pair{2, 2}, {0, 0}, {1, 0}, {0, 1}}) consider(p, q, allow_constant);
    if (!best) return std::unexpected("No ARIMA model could be fitted to this history.");
    for (int round = 0; round < 100; ++round) {
        const auto [p, d_, q, c] = best->order;
        bool moved = false;
        // Takes the first neighbour that improves instead of comparing all eight, then starts
        // again from there; the constant is toggled only when none of them helped. Each move
        // strictly lowers the AICc.
        for (auto [dp, dq] :
             {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}})
            if (consider(p + dp, q + dq, c)) {
                moved = true;
                break;
            }
        if (!moved && allow_constant) moved = consider(p, q, !c);
        if (!moved) break;
    }
    return std::move(*best);
}

// Needs y longer than p + d, since the recursion reads p past values and each differencing level
// must have a last one.
ArimaForecast forecast_arima(const ArimaFit& fit, std::span<const double> y, int horizon) {
    const auto [p, d, q, c] = fit.order;
    auto w = difference(y, d);
    std::vector<double> e;
    css(w, p, q, fit.ar, fit.ma, fit.mu, e);
    const std::size_t n = w.size();
    std::vector<double> wf(w), ef(e);
    for (int h = 0; h < horizon; ++h) {
        const std::size_t t = n + h;
        double pred = fit.mu;
        for (int i = 0; i < p; ++i) pred += fit.ar[i] * (wf[t - 1 - i] - fit.mu);
        for (int j = 0; j < q; ++j)
            if (t >= static_cast<std::size_t>(j + 1)) pred += fit.ma[j] * ef[t - 1 - j];
        wf.push_back(pred);
        // Future shocks are expected to be zero, so the MA terms fade out after q steps.
        ef.push_back(0.0);
    }
    // Undo the differences level by level, starting from each level's last observed value.
    std::vector<std::vector<double>> levels{std::vector<double>(y.begin(), y.end())};
    for (int k = 0; k < d; ++k) levels.push_back(difference(levels.back(), 1));
    std::vector<double> path(wf.begin() + n, wf.end());
    // Innermost level first. With a last value of 100, steps of 1 and 2 become 101 and 103.
    for (int k = d - 1; k >= 0; --k) {
        double last = levels[k].back();
        for (auto& v : path) v = last += v;
    }
    // ψ weights of φ(B)(1 − B)^d ψ(B) = θ(B) give the forecast error variance.
    std::vector<double> phi_star(fit.ar.begin(), fit.ar.end());
    for (int k = 0; k < d; ++k) {
        std::vector<double> next(phi_star.size() + 1, 0.0);
        // (1 − Σ a_i B^i)(1 − B) = 1 − Σ (a_i − a_{i−1}) B^i with a_0 = −1.
        for (std::size_t i = 0; i < next.size(); ++i) {
            const double a_i = i < phi_star.size() ? phi_star[i] : 0.0;
            const double a_prev = i == 0 ? -1.0 : phi_star[i - 1];
            next[i] = a_i - a_prev;
        }
        // An AR coefficient of 0.5 with one difference becomes 1.5, -0.5.
        phi_star = std::move(next);
    }
    std::vector<double> psi(horizon, 0.0);
    ArimaForecast out{std::move(path), {}};
    double acc = 0;
    // Those coefficients give weights 1, 1.5, 1.75, so the variance grows with each step. It
    // reflects future shocks only, not uncertainty in the fitted coefficients.
    for (int j = 0; j < horizon; ++j) {
        double v = j == 0 ? 1.0 : (j <= q ? fit.ma[j - 1] : 0.0);
        for (int i = 1; i <= std::min<int>(j, static_cast<int>(phi_star.size())); ++i)
            v += phi_star[i - 1] * psi[j - i];
        psi[j] = v;
        acc += v * v;
        out.sd.push_back(std::sqrt(fit.sigma2 * acc));
    }
    return out;
}

}  // namespace brevant::engine::forecast
