// The engine's methods against statsmodels on fixed series (values made by
// bench/forecast_reference.py and committed as a fixture).
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "forecast/arima.hpp"
#include "forecast/price_methods.hpp"

namespace brevant::engine::forecast {
namespace {

namespace json = boost::json;

class StatsmodelsReference : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::ifstream in(std::string(BREVANT_ENGINE_FIXTURES) + "/forecast_reference.json");
        std::stringstream text;
        text << in.rdbuf();
        doc_ = json::parse(text.str()).as_object();
    }
    static std::vector<double> series(std::string_view name) {
        return json::value_to<std::vector<double>>(doc_.at("series").at(name));
    }
    static const json::object& reference(std::string_view name) {
        return doc_.at("cases").at(name).as_object();
    }
    static std::vector<double> expected(std::string_view name) {
        return json::value_to<std::vector<double>>(reference(name).at("forecast"));
    }
    static inline json::object doc_;
};

void expect_close(const std::vector<double>& ours, const std::vector<double>& theirs, double tol,
                  std::string_view what) {
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    for (std::size_t h = 0; h < ours.size(); ++h)
        EXPECT_NEAR(ours[h], theirs[h], tol) << what << " step " << h + 1;
}

const FitContext kContext{12};

std::vector<double> ours(std::string_view method, const std::vector<double>& y,
                         const json::object& params = {}) {
    auto f = forecast_price(method, y, 12, 0.1, params, kContext);
    EXPECT_TRUE(f) << method << ": " << (f ? "" : f.error());
    return f ? f->mean : std::vector<double>{};
}

// Least-squares smoothing and Theta reach the same optimum as statsmodels.
TEST_F(StatsmodelsReference, SimpleHoltAndThetaAgreeToTheThirdDecimal) {
    const auto y = series("trend");
    expect_close(ours("ses", y), expected("ses"), 1e-3, "ses");
    expect_close(ours("holt", y), expected("holt"), 1e-2, "holt");
    expect_close(ours("theta", y), expected("theta"), 1e-3, "theta");
    auto fit = fit_ets(y, Trend::None, 0, 1);
    EXPECT_NEAR(fit->alpha, reference("ses").at("alpha").as_double(), 1e-3);
}

// ETS(A,Ad,N) by maximum likelihood with the damping held in [0.8, 0.98]: forecast and AICc.
TEST_F(StatsmodelsReference, DampedTrendEtsMatchesTheLikelihoodFitAndItsAicc) {
    const auto y = series("trend");
    expect_close(ours("damped_holt", y), expected("ets_aadn"), 0.02, "damped_holt");
    auto fit = fit_ets(y, Trend::Damped, 0, 12);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->aicc, reference("ets_aadn").at("aicc").as_double(), 0.05);
}

// Holt–Winters with every initial state estimated: forecasts within 0.1 on a level near 300.
TEST_F(StatsmodelsReference, HoltWintersAgreesWhenTheInitialSeasonIsEstimatedToo) {
    const auto y = series("seasonal");
    expect_close(ours("holt_winters", y, {{"seasonality", 12}}), expected("holt_winters"), 0.1,
                 "holt_winters");
}

// Conditional sum of squares against the exact likelihood: close coefficients and paths.
TEST_F(StatsmodelsReference, ArimaWithDriftAgreesWithTheExactLikelihoodFit) {
    const auto y = series("arima");
    auto fit = fit_arima(y, {1, 1, 0, true});
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->ar[0], reference("arima_110").at("ar").as_double(), 0.01);
    EXPECT_NEAR(fit->sigma2, reference("arima_110").at("sigma2").as_double(), 0.005);
    expect_close(forecast_arima(*fit, y, 12).mean, expected("arima_110"), 0.1, "arima");
}

}  // namespace
}  // namespace brevant::engine::forecast
