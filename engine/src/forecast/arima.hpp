#pragma once
// ARIMA(p,d,q) fitted by conditional sum of squares, and the stepwise order search: d from
// repeated KPSS tests, then neighbouring (p, q) and the constant tried while AICc improves.
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace brevant::engine::forecast {

struct ArimaOrder {
    int p, d, q;
    bool constant;
};

struct ArimaFit {
    ArimaOrder order;
    std::vector<double> ar, ma;
    double mu = 0;  // mean of the differenced series (a drift when d is 1)
    double sigma2 = 0;
    double aicc = 0;
};

// KPSS level-stationarity statistic with the short lag rule trunc(4 (n/100)^(1/4)).
double kpss_statistic(std::span<const double> x);
// Number of differences (0 to 2) until KPSS no longer rejects at 5 % (critical value 0.463).
int differences_needed(std::span<const double> y);

std::expected<ArimaFit, std::string> fit_arima(std::span<const double> y, ArimaOrder order);
std::expected<ArimaFit, std::string> auto_arima(std::span<const double> y, int max_p = 5,
                                                int max_q = 5);

struct ArimaForecast {
    std::vector<double> mean, sd;
};
ArimaForecast forecast_arima(const ArimaFit& fit, std::span<const double> y, int horizon);

}  // namespace brevant::engine::forecast
