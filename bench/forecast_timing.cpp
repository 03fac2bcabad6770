// Times the engine's forecasting methods on one series: fit plus a 12-bar forecast, best of a few
// runs. Reads whitespace-separated closes from the file named first; prints one JSON object of
// seconds per method. Driven by bench/forecast_bench.py beside statsmodels.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "forecast/arima.hpp"
#include "forecast/bars.hpp"
#include "forecast/price_methods.hpp"
#include "forecast/volatility.hpp"

using namespace brevant::engine::forecast;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: forecast_timing SERIES_FILE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    // Reading stops at the end of the file or at the first token that is not a number. A file that
    // cannot be opened gives an empty series.
    std::vector<double> y{std::istream_iterator<double>(in), std::istream_iterator<double>()};
    std::vector<double> returns;
    // Log returns, one fewer than the closes: 100 followed by 105 gives ln 1.05, about 0.0488.
    // Fewer than two closes leave the list empty.
    for (std::size_t i = 1; i < y.size(); ++i) returns.push_back(std::log(y[i] / y[i - 1]));
    const FitContext ctx{24};
    const boost::json::object none;
    // The map sorts by name, so methods run and print alphabetically, arima_212 first, not in the
    // order written here. The lambdas hold references to the locals above, which outlive them.
    std::map<std::string, std::function<void()>> cases = {
        {"damped_holt", [&] { (void)forecast_price("damped_holt", y, 12, 0.1, none, ctx); }},
        {"ets_aadn", [&] { (void)fit_ets(y, Trend::Damped, 0, 12); }},
        {"arima_212",
         [&] {
             auto f = fit_arima(y, {2, 1, 2, true});
             // The forecast needs a fitted model, so it is skipped when the fit fails.
             if (f) (void)forecast_arima(*f, y, 12);
         }},
        {"theta", [&] { (void)forecast_price("theta", y, 12, 0.1, none, ctx); }},
        {"auto_ets", [&] { (void)forecast_price("ets", y, 12, 0.1, none, ctx); }},
        {"auto_arima", [&] { (void)forecast_price("arima", y, 12, 0.1, none, ctx); }},
        {"garch_11", [&] { (void)fit_garch(returns, GarchKind::Garch); }},
    };
    std::printf("{");
    const char* sep = "";
    for (auto& [name, run] : cases) {
        double best = 1e9;
        // The fastest of three runs is kept, as it is the one least disturbed by other load.
        for (int rep = 0; rep < 3; ++rep) {
            const auto t0 = std::chrono::steady_clock::now();
            run();
            best = std::min(
                best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        std::printf("%s\"%s\": %.6f", sep, name.c_str(), best);
        // Empty before the first entry and a comma afterwards, so the JSON has no trailing comma.
        sep = ", ";
    }
    std::printf("}\n");
}
