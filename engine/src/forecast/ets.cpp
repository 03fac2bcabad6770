// Exponential smoothing in its additive-error state space form: simple, Holt, damped Holt and
// Holt–Winters (additive season), fitted by least squares with Nelder–Mead and compared by AICc.
#include <fmt/format.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "forecast/optimize.hpp"
#include "forecast/price_methods.hpp"
#include "forecast/stats.hpp"

namespace brevant::engine::forecast {

namespace {

// Smoothing weights, searched by Nelder–Mead; the initial states enter the one-step errors
// linearly, so for each set of weights they are solved by least squares instead of searched.
struct Weights {
    double alpha, beta, phi, gamma;
};

struct Shape {
    Trend trend;
    int m;  // season length; 0 without a season
    int states() const { return 1 + (trend != Trend::None) + m; }
    int weights() const { return 1 + (trend != Trend::None) + (trend == Trend::Damped) + (m > 0); }
    Weights unpack(std::span<const double> x) const {
        int i = 0;
        Weights w{x[i++], 0.0, trend == Trend::None ? 0.0 : 1.0, 0.0};
        if (trend != Trend::None) w.beta = x[i++];
        if (trend == Trend::Damped) w.phi = x[i++];
        if (m) w.gamma = x[i++];
        return w;
    }
};

// One linear step of the non-seasonal recursions, [[a, b], [c, d]].
struct Step {
    double a, b, c, d;
    Step operator*(const Step& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
};

struct States {
    double level = 0, slope = 0;
    std::vector<double> season;
};

// Runs the recursions from `init` (level, slope, seasons) over `y`, writing the one-step errors
// into `errors` (when given); returns the states after the last observation.
States run(const Shape& shape, const Weights& w, std::span<const double> init,
           std::span<const double> y, double* errors) {
    States st;
    st.level = init[0];
    st.slope = shape.trend != Trend::None ? init[1] : 0.0;
    const std::size_t m = shape.m;
    st.season.assign(init.end() - m, init.end());
    double l = st.level, b = st.slope;
    const double ab = w.alpha * w.beta;
    for (std::size_t t = 0, k = 0; t < y.size(); ++t) {
        const double s = m ? st.season[k] : 0.0;
        const double e = y[t] - (l + w.phi * b + s);
        l += w.phi * b + w.alpha * e;
        b = w.phi * b + ab * e;
        if (m) {
            st.season[k] = s + w.gamma * e;
            if (++k == m) k = 0;
        }
        if (errors) errors[t] = e;
    }
    st.level = l;
    st.slope = b;
    return st;
}

struct Concentrated {
    double sse;
    std::vector<double> init;
};

class Fitter {
  public:
    // The series is fitted shifted by its first value: the shift moves only the initial level,
    // and keeps the sums of squares below from cancelling on prices far from zero.
    Fitter(const Shape& shape, std::span<const double> y)
        : shape_(shape),
          offset_(y.empty() ? 0.0 : y[0]),
          shifted_(y.begin(), y.end()),
          y_(shifted_),
          k_(shape.states()),
          errors_(shape.m ? y.size() : 0, shape.m ? k_ + 1 : 0) {
        for (double& v : shifted_) v -= offset_;
    }

    // The recursions from zero states over y and from each unit state over zeros run side by
    // side in one pass: independent chains the processor overlaps, instead of k + 1 serial loops.
    Concentrated solve(const Weights& w) {
        Concentrated c = shape_.m ? solve_seasonal(w) : solve_plain(w);
        c.init[0] += offset_;
        return c;
    }

    // The same fit by its sum of squares alone, for the search: no initial states kept.
    double sse(const Weights& w) { return shape_.m ? solve_seasonal(w).sse : plain_sums(w).sse; }

  private:
    struct PlainSums {
        double sse;
        double x[2];
    };

    // Without a season there are at most three chains (the series, a unit level, a unit slope):
    // their sums of products are gathered in the same pass, so the fit needs no error matrix.
    PlainSums plain_sums(const Weights& w) const {
        const double alpha = w.alpha, phi = w.phi, ab = w.alpha * w.beta;
        const bool trended = shape_.trend != Trend::None;
        // Each chain carries its one-step forecast p = l + φb and slope b; with e = y − p
        // substituted a step is linear, (p, b)' = D (p, b) + g y. Four steps are taken at once
        // from powers of D, so the serial dependence is one step in four and the processor
        // overlaps the rest.
        const double gain = alpha + phi * ab, phi2 = phi * phi;
        const Step d{1 - gain, phi2, -ab, phi};
        Step pow[5];
        pow[0] = {1, 0, 0, 1};
        for (int j = 1; j <= 4; ++j) pow[j] = d * pow[j - 1];
        double hp[4], hb[4];  // D^m g
        hp[0] = gain;
        hb[0] = ab;
        for (int m = 1; m < 4; ++m) {
            hp[m] = d.a * hp[m - 1] + d.b * hb[m - 1];
            hb[m] = d.c * hp[m - 1] + d.d * hb[m - 1];
        }
        double p[3] = {0, 1, trended ? phi : 0.0}, b[3] = {0, 0, trended ? 1.0 : 0.0};
        double s00 = 0, s01 = 0, s02 = 0, s11 = 0, s12 = 0, s22 = 0;
        const std::size_t n = y_.size();
        std::size_t t = 0;
        for (; t + 4 <= n; t += 4) {
            const double* y = y_.data() + t;
            // What the block's inputs add to chain 0's forecasts and to its state after four.
            const double q1 = hp[0] * y[0];
            const double q2 = hp[1] * y[0] + hp[0] * y[1];
            const double q3 = hp[2] * y[0] + hp[1] * y[1] + hp[0] * y[2];
            const double up = hp[3] * y[0] + hp[2] * y[1] + hp[1] * y[2] + hp[0] * y[3];
            const double ub = hb[3] * y[0] + hb[2] * y[1] + hb[1] * y[2] + hb[0] * y[3];
            double e[3][4];
            for (int c = 0; c < 3; ++c) {
                const double pc = p[c], bc = b[c];
                e[c][0] = -pc;
                e[c][1] = -(pow[1].a * pc + pow[1].b * bc);
                e[c][2] = -(pow[2].a * pc + pow[2].b * bc);
                e[c][3] = -(pow[3].a * pc + pow[3].b * bc);
                p[c] = pow[4].a * pc + pow[4].b * bc;
                b[c] = pow[4].c * pc + pow[4].d * bc;
            }
            e[0][0] += y[0];
            e[0][1] += y[1] - q1;
            e[0][2] += y[2] - q2;
            e[0][3] += y[3] - q3;
            p[0] += up;
            b[0] += ub;
            for (int j = 0; j < 4; ++j) {
                s00 += e[0][j] * e[0][j];
                s01 += e[0][j] * e[1][j];
                s02 += e[0][j] * e[2][j];
                s11 += e[1][j] * e[1][j];
                s12 += e[1][j] * e[2][j];
                s22 += e[2][j] * e[2][j];
            }
            // The unit chains start at one and die away: once below 1e-15 they add nothing the
            // sums can hold, and the series' own chain runs on alone.
            if (std::abs(p[1]) + std::abs(b[1]) + std::abs(p[2]) + std::abs(b[2]) < 1e-15) {
                p[1] = b[1] = p[2] = b[2] = 0.0;
                for (t += 4; t + 4 <= n; t += 4) {
                    const double* y = y_.data() + t;
                    const double pc = p[0], bc = b[0];
                    const double e0 = y[0] - pc;
                    const double e1 = y[1] - (pow[1].a * pc + pow[1].b * bc + hp[0] * y[0]);
                    const double e2 =
                        y[2] - (pow[2].a * pc + pow[2].b * bc + hp[1] * y[0] + hp[0] * y[1]);
                    const double e3 = y[3] - (pow[3].a * pc + pow[3].b * bc + hp[2] * y[0] +
                                              hp[1] * y[1] + hp[0] * y[2]);
                    p[0] = pow[4].a * pc + pow[4].b * bc +
                           (hp[3] * y[0] + hp[2] * y[1] + hp[1] * y[2] + hp[0] * y[3]);
                    b[0] = pow[4].c * pc + pow[4].d * bc +
                           (hb[3] * y[0] + hb[2] * y[1] + hb[1] * y[2] + hb[0] * y[3]);
                    s00 += (e0 * e0 + e1 * e1) + (e2 * e2 + e3 * e3);
                }
                break;
            }
        }
        for (; t < n; ++t) {
            double e[3];
            for (int c = 0; c < 3; ++c) {
                e[c] = (c == 0 ? y_[t] : 0.0) - p[c];
                p[c] = (p[c] + phi2 * b[c]) + gain * e[c];
                b[c] = phi * b[c] + ab * e[c];
            }
            s00 += e[0] * e[0];
            s01 += e[0] * e[1];
            s02 += e[0] * e[2];
            s11 += e[1] * e[1];
            s12 += e[1] * e[2];
            s22 += e[2] * e[2];
        }
        PlainSums out{};
        // e = e0 + G x: x = -(GᵀG)⁻¹ Gᵀe0, with a whisper of ridge as in the seasonal case.
        if (!trended) {
            const double g = s11 * (1 + 1e-10) + 1e-300;
            out.x[0] = -s01 / g;
            out.sse = s00 + out.x[0] * s01;
        } else {
            const double ridge = 1e-10 * (s11 + s22) / 2 + 1e-300;
            const double a = s11 + ridge, b = s12, d = s22 + ridge;
            const double det = a * d - b * b;
            out.x[0] = -(d * s01 - b * s02) / det;
            out.x[1] = -(a * s02 - b * s01) / det;
            out.sse = s00 + out.x[0] * s01 + out.x[1] * s02;
        }
        out.sse = std::max(out.sse, 0.0);
        return out;
    }

    Concentrated solve_plain(const Weights& w) const {
        const PlainSums p = plain_sums(w);
        return {p.sse, std::vector<double>(p.x, p.x + k_)};
    }

    Concentrated solve_seasonal(const Weights& w) {
        const int chains = k_ + 1;
        const std::size_t m = shape_.m;
        level_.assign(chains, 0.0);
        slope_.assign(chains, 0.0);
        season_.assign(m * chains, 0.0);
        // Chain 0 starts from nothing; chain 1 + j from initial state j set to one.
        level_[1] = 1.0;
        if (shape_.trend != Trend::None) slope_[2] = 1.0;
        const int first_season = 1 + 1 + (shape_.trend != Trend::None);
        for (std::size_t i = 0; i < m; ++i) season_[i * chains + first_season + i] = 1.0;
        if (m)
            recurse<true>(w, chains, m);
        else
            recurse<false>(w, chains, m);
        const auto e0 = errors_.col(0);
        const auto g = errors_.rightCols(k_);
        // e = e0 + G x: the least-squares x. The level and a shift of every season are the same
        // thing, so a whisper of ridge keeps the system solvable.
        Eigen::MatrixXd gtg = g.transpose() * g;
        gtg.diagonal().array() += 1e-10 * (gtg.trace() / k_ + 1e-300);
        const Eigen::VectorXd x = gtg.ldlt().solve(-(g.transpose() * e0));
        const double sse = (e0 + g * x).squaredNorm();
        return {std::max(sse, 0.0), std::vector<double>(x.data(), x.data() + k_)};
    }

    template <bool Seasonal>
    void recurse(const Weights& w, int chains, std::size_t m) {
        const double ab = w.alpha * w.beta, phi = w.phi, alpha = w.alpha, gamma = w.gamma;
        double* out = errors_.data();
        double* level = level_.data();
        double* slope = slope_.data();
        for (std::size_t t = 0, si = 0; t < y_.size(); ++t) {
            double* s = season_.data() + si * chains;
            const double y = y_[t];
            for (int c = 0; c < chains; ++c) {
                const double seasonal = Seasonal ? s[c] : 0.0;
                const double e = (c == 0 ? y : 0.0) - (level[c] + phi * slope[c] + seasonal);
                level[c] += phi * slope[c] + alpha * e;
                slope[c] = phi * slope[c] + ab * e;
                if constexpr (Seasonal) s[c] = seasonal + gamma * e;
                out[c] = e;
            }
            out += chains;
            if (Seasonal && ++si == m) si = 0;
        }
    }

    Shape shape_;
    double offset_;
    std::vector<double> shifted_;
    std::span<const double> y_;
    int k_;
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> errors_;
    std::vector<double> level_, slope_, season_;
};

}  // namespace

std::expected<EtsFit, std::string> fit_ets(std::span<const double> y, Trend trend, int season,
                                           int horizon) {
    const int m = season > 1 ? season : 0;
    const Shape shape{trend, m};
    const std::size_t n = y.size();
    const std::size_t parameters = shape.weights() + shape.states();
    const std::size_t needed =
        std::max<std::size_t>(m ? 2 * m : (trend == Trend::None ? 3 : 5), parameters + 3);
    if (n < needed)
        return std::unexpected(
            fmt::format("Exponential smoothing needs at least {} bars.", needed));

    std::vector<double> start, lower, upper;
    auto add = [&](double s, double a, double b) {
        start.push_back(s);
        lower.push_back(a);
        upper.push_back(b);
    };
    add(0.5, 1e-4, 0.9999);                            // alpha
    if (trend != Trend::None) add(0.1, 1e-4, 0.9999);  // beta, as a share of alpha
    if (trend == Trend::Damped) add(0.95, 0.8, 0.98);  // phi
    if (m) add(0.05, 0.0, 0.9999);                     // gamma

    Fitter fitter(shape, y);
    auto objective = [&](std::span<const double> x) {
        const Weights w = shape.unpack(x);
        if (m && w.gamma > 1.0 - w.alpha) return 1e300;
        return fitter.sse(w);
    };
    const auto best = nelder_mead(objective, start, Box{lower, upper}, 4000);
    const Weights w = shape.unpack(best.x);
    const auto solved = fitter.solve(w);
    const States st = run(shape, w, solved.init, y, nullptr);

    EtsFit fit;
    fit.name = fmt::format("ETS(A,{},{})",
                           trend == Trend::None ? "N" : (trend == Trend::Damped ? "Ad" : "A"),
                           m ? "A" : "N");
    fit.sigma2 = solved.sse / static_cast<double>(n);
    fit.alpha = w.alpha;
    fit.parameters = static_cast<int>(parameters) + 1;
    const double k = fit.parameters;
    const double loglik = -0.5 * static_cast<double>(n) *
                          (std::log(2 * std::numbers::pi * std::max(fit.sigma2, 1e-300)) + 1);
    fit.aicc = -2 * loglik + 2 * k + (n > k + 1 ? 2 * k * (k + 1) / (n - k - 1) : 1e300);

    double phi_sum = 0, phi_pow = 1, var = 1;
    for (int h = 1; h <= horizon; ++h) {
        phi_pow *= w.phi;
        phi_sum += trend == Trend::None ? 0.0 : phi_pow;
        const double s = m ? st.season[(n + h - 1) % m] : 0.0;
        fit.mean.push_back(st.level + phi_sum * st.slope + s);
        fit.variance_factor.push_back(var);
        // c_h for the next step: α(1 + β φ_h) + γ when the step closes a season.
        const double c = w.alpha + w.alpha * w.beta * phi_sum + ((m && h % m == 0) ? w.gamma : 0.0);
        var += c * c;
    }
    return fit;
}

}  // namespace brevant::engine::forecast
