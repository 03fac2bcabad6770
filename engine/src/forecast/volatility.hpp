#pragma once
// Volatility methods on bars: rolling and exponentially weighted return variance, GARCH(1,1),
// GJR-GARCH(1,1) and EGARCH(1,1) by Gaussian maximum likelihood, HAR on realised variance, and the
// range estimators of Parkinson, Garman–Klass, Rogers–Satchell and Yang–Zhang.
#include <boost/json/object.hpp>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forecast/bars.hpp"
#include "forecast/price_methods.hpp"

namespace brevant::engine::forecast {

const std::vector<MethodInfo>& volatility_methods();

enum class Proxy { SquaredReturn, AbsReturn, LogR2 };
std::expected<Proxy, std::string> parse_proxy(std::string_view text);

struct VolatilityForecast {
    std::vector<double> sigma_bar;  // forecast σ of one bar's log return, per step
    double horizon_sigma;           // σ of the log return over the whole horizon
};

std::expected<VolatilityForecast, std::string> forecast_volatility(
    std::string_view method, std::span<const Bar> bars, int horizon, Proxy proxy,
    const boost::json::object& params);

struct GarchFit {
    double omega, alpha, beta, gamma;  // gamma: the asymmetry term (GJR, EGARCH), 0 for GARCH
    double mu;
    double loglik;
    std::vector<double> variance;  // conditional variances, one per return
    double next_variance;          // one step beyond the data
};
enum class GarchKind { Garch, Gjr, Egarch };
std::expected<GarchFit, std::string> fit_garch(std::span<const double> returns, GarchKind kind);
// The Gaussian log-likelihood of returns under given GARCH(1,1) parameters (tests check it).
double garch_loglik(std::span<const double> returns, double mu, double omega, double alpha,
                    double beta);

}  // namespace brevant::engine::forecast
