/*
 * Scores each requested method on the same past anchors, oldest first: it fits on the closes up to
 * an anchor, compares the forecast path with the bars that followed, and books one notional trade
 * held to the end of the horizon. Error and direction averages divide by the anchors that gave a
 * forecast, trade averages by those that traded, so a failed anchor stays in the step list without
 * diluting the figures. The bar count is checked before an anchor is computed, because that
 * arithmetic is unsigned and would wrap.
 */
#include "forecast/evaluation.hpp"

#include <fmt/format.h>

#include <cmath>

namespace brevant::engine::forecast {

namespace {
constexpr std::size_t kMinimumFit = 30;
}

std::expected<std::vector<MethodEvaluation>, std::string> evaluate(std::span<const Bar> bars,
                                                                   const EvaluationRequest& r) {
    if (r.horizon < 1 || r.steps < 1 || r.spacing < 1)
        return std::unexpected("Horizon, steps and spacing must each be at least 1.");
    if (r.methods.empty()) return std::unexpected("Choose at least one method to compare.");
    // Leaves the oldest anchor exactly kMinimumFit bars to fit on. With horizon 5, 3 steps and
    // spacing 10 this is 30 + 5 + 20 = 55; the anchors are then 29, 39 and 49, and the first fit
    // sees bars 0 to 29.
    const std::size_t needed =
        kMinimumFit + r.horizon + static_cast<std::size_t>(r.steps - 1) * r.spacing;
    if (bars.size() < needed)
        return std::unexpected(fmt::format(
            "This backtest needs at least {} bars; the history has {}.", needed, bars.size()));
    const auto y = closes(bars);
    const std::size_t last_anchor = bars.size() - 1 - r.horizon;
    std::vector<MethodEvaluation> out;
    for (const auto& method : r.methods) {
        MethodEvaluation m;
        m.method = method;
        const auto it = r.params.find(method);
        const boost::json::object empty;
        const auto& params = it == r.params.end() ? empty : it->second;
        int hits = 0, trades = 0, wins = 0, ok = 0;
        for (int s = r.steps - 1; s >= 0; --s) {
            const std::size_t anchor = last_anchor - static_cast<std::size_t>(s) * r.spacing;
            EvaluationStep step;
            step.anchor_time = bars[anchor].time;
            // The span ends at the anchor, so no later close can leak into the fit.
            auto f = forecast_price(method, std::span(y).first(anchor + 1), r.horizon, 0.1, params,
                                    r.context);
            if (!f) {
                step.error = f.error();
                m.steps.push_back(std::move(step));
                continue;
            }
            step.forecast = f->mean;
            double se = 0, ae = 0;
            for (int h = 1; h <= r.horizon; ++h) {
                const double a = y[anchor + h];
                step.actual.push_back(a);
                step.forecast_times.push_back(bars[anchor + h].time);
                const double e = f->mean[h - 1] - a;
                se += e * e;
                ae += std::abs(e);
            }
            step.mae = ae / r.horizon;
            step.rmse = std::sqrt(se / r.horizon);
            const double base = y[anchor];
            const double predicted = f->mean.back() - base, realised = step.actual.back() - base;
            // A flat forecast is never a hit, and an unchanged price counts on the side of a fall.
            step.direction_hit = (predicted > 0) == (realised > 0) && predicted != 0;
            if (predicted != 0 && base > 0) {
                step.traded = true;
                const double side = predicted > 0 ? 1.0 : -1.0;
                // Slippage is charged on entry and exit. From 100 to 102 on a forecast rise with 5
                // basis points: 0.02 − 0.001 = 0.019.
                step.trade_return = side * realised / base - 2 * r.slippage_bps / 10'000;
                ++trades;
                wins += step.trade_return > 0;
            }
            hits += step.direction_hit;
            ++ok;
            m.avg_mae += step.mae;
            m.avg_rmse += step.rmse;
            m.avg_trade_return += step.trade_return;
            m.steps.push_back(std::move(step));
        }
        m.success = ok > 0;
        if (ok) {
            m.avg_mae /= ok;
            m.avg_rmse /= ok;
            m.directional_accuracy = double(hits) / ok;
        }
        if (trades) {
            m.win_rate = double(wins) / trades;
            m.avg_trade_return /= trades;
        }
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace brevant::engine::forecast
