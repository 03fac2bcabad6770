/*
 * Turns holdings, settings and sentiment readings into rows of dollar amounts to buy or sell.
 * Positions first merge into assets with a tier; the sentiment average then sets a stable reserve,
 * gold takes its part, the rest is spread over BTC and alts by weight, and the season may rotate
 * value between them. The stages share the asset list and a running stable target, so their order
 * matters: rotation changes amounts the spread has already set, and the rows are built last from
 * both. Shares are worked out in integers with half-even rounding, and remainders go to one asset
 * so a split keeps its sum.
 */
#include "portfolio/rebalance_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <numeric>

namespace brevant::engine::portfolio {

namespace {

using spending::divide_half_even;

// Compared with upper-cased names, so an entry must itself be in upper case to match.
constexpr std::string_view kStablecoins[] = {"USDT",  "USDC",  "DAI",  "BUSD", "TUSD", "USDP",
                                             "FDUSD", "PYUSD", "USDE", "USDD", "GUSD", "USD"};
constexpr std::string_view kGoldNames[] = {"XAU", "XAUT", "PAXG", "GOLD"};
constexpr int kMetalsType = 1;
constexpr int kCryptoTypes[] = {4, 7};

std::string upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// Callers widen the product to 128 bits before it gets here. The cast back to Units is unchecked
// and a zero den is not caught, so both are the caller's duty.
Units round_div(__int128 num, __int128 den) {
    return static_cast<Units>(divide_half_even(num, den));
}

// In hundredths of a percent: 250 of 2,000 is 250 × 10,000 / 2,000 = 1,250, or 12.50 %. A whole of
// zero or less answers 0 and so avoids dividing by zero.
Hundredths share(Units part, Units whole) {
    return whole > 0 ? round_div(static_cast<__int128>(part) * 10'000, whole) : 0;
}

// Reverses share, up to rounding: 1,250 hundredths of 2,000 is 250.
Units part_of(Units whole, Hundredths h) {
    return round_div(static_cast<__int128>(whole) * h, 10'000);
}

// Zero or a negative n gives 1; 10^38 is the largest power that fits.
__int128 pow10(int n) {
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// A percentage typed by the user as hundredths; nullopt when it is not a number.
std::optional<Hundredths> hundredths_of(std::string_view text) {
    const auto d = spending::parse_decimal(text);
    if (!d || d->scale > 18) return std::nullopt;
    // Text 12.345 has digits 12345 and scale 3: 1,234,500 / 1,000 = 1,234.5, which rounds to the
    // even 1,234.
    const __int128 h = divide_half_even(d->digits * 100, pow10(d->scale));
    // Below zero or above 10,000 % also answers nullopt, so such a target counts as not set.
    if (h < 0 || h > 1'000'000) return std::nullopt;
    return static_cast<Hundredths>(h);
}

// amount ÷ price to 8 decimals.
std::optional<std::string> units_for(Units amount, std::string_view price) {
    const auto p = spending::parse_decimal(price);
    // A price of zero or less gives no estimate, which also keeps the divisor below positive.
    if (!p || p->digits <= 0 || p->scale > 18) return std::nullopt;
    // The 4 lifts money units of 1/10,000 dollar to 8 decimals. An amount of 1,000,000 ($100) at
    // price 50 gives 1,000,000 × 10,000 / 50 = 200,000,000, printed as 2.00000000.
    const __int128 e8 =
        divide_half_even(static_cast<__int128>(amount) * pow10(p->scale + 4), p->digits);
    // The sign is taken off first because a whole part of 0 would lose it: minus half a unit must
    // print as -0.50000000.
    const bool negative = e8 < 0;
    const __int128 m = negative ? -e8 : e8;
    const auto whole = static_cast<long long>(m / 100'000'000);
    const auto frac = static_cast<long long>(m % 100'000'000);
    return fmt::format("{}{}.{:08d}", negative ? "-" : "", whole, frac);
}

// One asset merged from its positions. The value sums just the positions that have one, and known
// counts those, so known below positions means the value is incomplete. The planned money is set
// by the spread and then changed by rotation.
struct Asset {
    std::string name, tier, price;
    Units value = 0;
    int positions = 0, known = 0;
    std::optional<Hundredths> target;
    Units planned = 0;
    std::string advisory;
};

PlanNote note(std::string code, std::string text,
              std::vector<std::pair<std::string, std::string>> params = {}) {
    return {std::move(code), std::move(text), std::move(params)};
}

// Moves `share` percent of the targets of `from` away; answers the amount moved.
Units take_share(std::vector<Asset*>& from, int share_percent) {
    // The sum is built from the rounded pieces actually taken, not from the total, so what the
    // receivers get equals what was removed.
    Units moved = 0;
    for (auto* a : from) {
        const Units x = round_div(static_cast<__int128>(a->planned) * share_percent, 100);
        a->planned -= x;
        moved += x;
    }
    return moved;
}

}  // namespace

// The first match wins, so the order of the tests decides: a coin whose base currency is a listed
// stablecoin is Stable even when its type says metal, and BTC is caught before the type test would
// make it an Alt. Names are compared without regard to case.
std::string tier_of(const PlanCoin& coin) {
    const auto name = upper(coin.asset);
    const auto c1 = upper(coin.c1);
    if (listed(kStablecoins, name) || listed(kStablecoins, c1)) return "Stable";
    if (coin.meta_typ == kMetalsType || listed(kGoldNames, name) || listed(kGoldNames, c1))
        return "Gold";
    if (name == "BTC" || name == "XBT" || c1 == "BTC" || c1 == "XBT") return "BTC";
    if (std::find(std::begin(kCryptoTypes), std::end(kCryptoTypes), coin.meta_typ) !=
        std::end(kCryptoTypes))
        return "Alt";
    return "Other";
}

// A days value below 1 counts as 1, and a series shorter than the window is averaged over what it
// has: 40 and 45 over 7 days give 8,500 / 2 = 4,250. An empty series has no mean.
std::optional<Hundredths> smoothed(const std::vector<int>& newest_first, int days) {
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(days, 1)), newest_first.size());
    if (n == 0) return std::nullopt;
    const long long sum = std::accumulate(newest_first.begin(), newest_first.begin() + n, 0LL);
    return round_div(static_cast<__int128>(sum) * 100, static_cast<__int128>(n));
}

// Replays the whole series because the season depends on the path, not just on the last mean. With
// a threshold of 75 and a buffer of 5, a mean of 76 enters Alt, 72 keeps it, and 69 leaves it; a
// series that only ever reached 72 stays Neutral.
std::string season_of(const std::vector<int>& newest_first, const RebalanceSettings& s) {
    if (newest_first.empty()) return {};
    const std::vector<int> oldest_first(newest_first.rbegin(), newest_first.rend());
    const auto days = static_cast<std::size_t>(std::max(s.fg_smooth_days, 1));
    const Hundredths above = s.alt_season_above * 100LL, below = s.btc_season_below * 100LL;
    const Hundredths buffer = s.season_buffer * 100LL;
    std::string season = "Neutral";
    long long sum = 0;
    for (std::size_t i = 0; i < oldest_first.size(); ++i) {
        sum += oldest_first[i];
        // Drops the value that has left the window, so sum covers at most the last days values;
        // until the window fills, n counts just those seen so far.
        if (i >= days) sum -= oldest_first[i - days];
        const auto n = std::min(i + 1, days);
        const Hundredths mean = round_div(static_cast<__int128>(sum) * 100, n);
        // Leaving is tested before entering, so one step can go from Alt through Neutral straight
        // to BTC when the mean falls far enough.
        if (season == "Alt" && mean < above - buffer) season = "Neutral";
        if (season == "BTC" && mean > below + buffer) season = "Neutral";
        if (season == "Neutral") {
            if (mean > above)
                season = "Alt";
            else if (mean < below)
                season = "BTC";
        }
    }
    return season;
}

std::string percent_text(Hundredths h) {
    // Splitting the magnitude keeps the sign of small values: -5 becomes -0.05, while -5 / 100
    // alone would give a plain 0.
    const bool negative = h < 0;
    const auto m = negative ? -h : h;
    return fmt::format("{}{}.{:02d}", negative ? "-" : "", m / 100, m % 100);
}

std::string dollars_text(Units u) {
    const auto whole = round_div(u, spending::kMoneyScale);
    const bool negative = whole < 0;
    std::string digits = std::to_string(negative ? -whole : whole);
    // Commas go in from the right: 1234567 becomes 1234,567 and then 1,234,567. Stopping at i > 0
    // prevents a leading comma, and the minus is added afterwards so it is not counted as a digit.
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
    return negative ? "-" + digits : digits;
}

// Missing sentiment or prices don't stop the plan: the parts that depend on them fall back to
// current values or stay empty, and notes go into the warnings. The input is not changed.
Plan build_plan(const PlanInput& input) {
    const auto& s = input.settings;
    Plan plan;
    auto& ctx = plan.context;
    ctx.reserve_band = s.reserve_band;
    ctx.gold_weight_auto = s.gold_stable_weight_auto;

    std::vector<Asset> assets;
    for (const auto& c : input.coins) {
        auto it = std::find_if(assets.begin(), assets.end(),
                               [&](const Asset& a) { return a.name == c.asset; });
        if (it == assets.end()) {
            // Merging is by exact name, and the first position seen fixes the tier for the rest.
            Asset a;
            a.name = c.asset;
            a.tier = tier_of(c);
            it = assets.insert(assets.end(), std::move(a));
        }
        ++it->positions;
        if (c.value) {
            ++it->known;
            it->value += *c.value;
            // The first priced position supplies the price later used to estimate units.
            if (it->price.empty()) it->price = c.price;
        }
        // Targets of one asset's positions add up: 10 % and 5 % make 1,500. Text that can't be
        // read adds nothing, so the target stays empty if no position has a readable one.
        if (const auto t = hundredths_of(c.target_percent))
            it->target = it->target.value_or(0) + *t;
    }
    // Assets of tier Other count in the total but not in the sleeve, which is the base for the
    // reserve and the trades.
    for (const auto& a : assets) {
        plan.total += a.value;
        if (a.tier != "Other") plan.risk_sleeve += a.value;
    }
    const Units sleeve = plan.risk_sleeve;

    if (input.fear_greed) {
        ctx.fear_greed_avg = smoothed(input.fear_greed->values, s.fg_smooth_days);
        ctx.fear_greed_as_of = input.fear_greed->as_of;
        ctx.fear_greed_source = input.fear_greed->source;
        const auto known = input.fear_greed->values.size();
        if (known < static_cast<std::size_t>(s.fg_smooth_days))
            plan.warnings.push_back(
                note("portfolio.plan_fg_short",
                     fmt::format("Only {} days of fear and greed are known; the average uses them.",
                                 known),
                     {{"count", std::to_string(known)}}));
    }
    if (input.alt_season) {
        ctx.alt_season_avg = smoothed(input.alt_season->values, s.fg_smooth_days);
        ctx.alt_season_as_of = input.alt_season->as_of;
        ctx.alt_season_source = input.alt_season->source;
        ctx.season = season_of(input.alt_season->values, s);
    }
    // The average runs from 0 to 10,000 for an index of 0 to 100, so dividing by 500 gives
    // twentieths: 2,500 takes off 5 and leaves 15, or 0.75. With no average the weight is the
    // middle value, 10.
    if (s.gold_stable_weight_auto) {
        // In fear gold is the safe haven and counts fully as reserve; in greed it counts less.
        ctx.gold_weight_twentieths =
            ctx.fear_greed_avg ? 20 - static_cast<int>(round_div(*ctx.fear_greed_avg, 500)) : 10;
    } else {
        // A weight of 0.35 gives 35 × 20 / 100 = 7. The division cuts off any remainder, so it is
        // exact just for steps of 0.05.
        const auto d = spending::parse_decimal(s.gold_stable_weight);
        ctx.gold_weight_twentieths =
            d ? static_cast<int>(d->digits * 20 / pow10(d->scale)) : 10;  // validated steps
    }
    const int w20 = ctx.gold_weight_twentieths;

    Units stables = 0, gold = 0;
    for (const auto& a : assets) {
        if (a.tier == "Stable") stables += a.value;
        if (a.tier == "Gold") gold += a.value;
    }
    // Gold counts towards the reserve at its weight: stables of 1,000 and gold of 400 at 15
    // twentieths make 1,300.
    ctx.stable_current = share(stables + round_div(static_cast<__int128>(gold) * w20, 20), sleeve);
    // The target moves in a straight line from fg_min at index 0 to fg_max at 100. With 10 and 40
    // and an average of 5,000 it is 1,000 + 30 × 5,000 / 100 = 2,500, or 25 %.
    if (ctx.fear_greed_avg)
        ctx.stable_target =
            s.fg_min * 100LL +
            round_div(static_cast<__int128>(s.fg_max - s.fg_min) * *ctx.fear_greed_avg, 100);

    Units stable_target = 0;
    if (sleeve > 0) {
        // Inside the band the current share is kept, which avoids small trades; outside it the
        // plan goes all the way to the target, not just to the edge. With a target of 25 % and a
        // band of 5, 21 % stays and 19 % becomes 25 %.
        const Hundredths band = s.reserve_band * 100LL;
        const Hundredths planned_pct =
            ctx.stable_target && std::llabs(ctx.stable_current - *ctx.stable_target) > band
                ? *ctx.stable_target
                : ctx.stable_current;
        const Units reserve = part_of(sleeve, planned_pct);

        Units gold_planned = 0;
        for (auto& a : assets)
            if (a.tier == "Gold") {
                // Gold without a target keeps its current value, so it is not traded.
                a.planned = a.target ? part_of(sleeve, *a.target) : a.value;
                gold_planned += a.planned;
            }
        const Units gold_in_reserve = round_div(static_cast<__int128>(gold_planned) * w20, 20);
        stable_target = std::max<Units>(0, reserve - gold_in_reserve);
        if (reserve < gold_in_reserve)
            plan.warnings.push_back(note("portfolio.plan_gold_covers",
                                         "The gold alone is more than the planned reserve."));
        // Gold leaves the pool at full value though it fills the reserve just by its weight. With
        // a sleeve of 10,000, a reserve of 2,500 and gold of 1,000 at 10 twentieths, stables get
        // 2,000 and the pool is 7,000.
        Units pool = sleeve - stable_target - gold_planned;
        if (pool < 0) {
            plan.warnings.push_back(
                note("portfolio.plan_targets_over",
                     "The reserve and the gold targets take the whole sleeve; nothing is left for "
                     "the other coins."));
            // Without this floor the coins below would be planned at negative values.
            pool = 0;
        }

        // These pointers lead into assets, so nothing may be added to or removed from that vector
        // from here on.
        std::vector<Asset*> crypto, btc, alts;
        for (auto& a : assets) {
            if (a.tier == "BTC") btc.push_back(&a);
            if (a.tier == "Alt") alts.push_back(&a);
            if (a.tier == "BTC" || a.tier == "Alt") crypto.push_back(&a);
        }
        // Each coin takes the risk budget left after the reserve by its target, or by its current
        // weight while it has none.
        Hundredths weights = 0;
        // Weights are relative and need not reach 100 %: targets of 30 % and 10 % split a pool of
        // 8,000 into 6,000 and 2,000.
        for (auto* a : crypto)
            weights += std::max<Hundredths>(0, a->target.value_or(share(a->value, sleeve)));
        if (weights > 0) {
            Units given = 0;
            Asset* largest = nullptr;
            for (auto* a : crypto) {
                const auto w = std::max<Hundredths>(0, a->target.value_or(share(a->value, sleeve)));
                a->planned = round_div(static_cast<__int128>(pool) * w, weights);
                given += a->planned;
                if (!largest || a->planned > largest->planned) largest = a;
            }
            // Three equal coins sharing 100 get 33 each, and the first takes the missing 1. The
            // pointer is set here because a positive sum of weights needs at least one coin.
            largest->planned += pool - given;  // what rounding left over
        } else {
            // With no coin to take the pool it goes to the stables, so the money stays in the
            // plan.
            stable_target += pool;
        }

        if (ctx.season == "Alt" && s.rotation_share > 0 && !btc.empty()) {
            // An alt missing from the outperformance map, or not above zero in it, can't receive a
            // rotation.
            std::vector<std::pair<Hundredths, Asset*>> ranked;
            for (auto* a : alts)
                if (const auto o = input.outperformance.find(a->name);
                    o != input.outperformance.end() && o->second > 0)
                    ranked.emplace_back(o->second, a);
            // Equal results are ordered by name, so the cut below picks the same alts on each run.
            std::sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) {
                return x.first != y.first ? x.first > y.first : x.second->name < y.second->name;
            });
            if (ranked.size() > static_cast<std::size_t>(s.best_alts_count))
                ranked.resize(static_cast<std::size_t>(s.best_alts_count));
            if (ranked.empty()) {
                plan.warnings.push_back(note(
                    "portfolio.plan_no_outperformer",
                    fmt::format("Alt season, but no held alt beat BTC over {} days in the stored "
                                "daily closes; nothing is rotated.",
                                s.outperform_days),
                    {{"days", std::to_string(s.outperform_days)}}));
            } else {
                const Units moved = take_share(btc, s.rotation_share);
                const auto k = static_cast<Units>(ranked.size());
                for (std::size_t i = 0; i < ranked.size(); ++i) {
                    // The integer remainder goes to the best alt: 100 over three gives 34, 33 and
                    // 33.
                    ranked[i].second->planned += moved / k + (i == 0 ? moved % k : 0);
                    ranked[i].second->advisory = "Rotation from BTC (alt season)";
                }
                for (auto* a : btc) a->advisory = "Rotation into the best alts (alt season)";
            }
        } else if (ctx.season == "BTC" && s.rotation_share > 0 && !alts.empty()) {
            const Units moved = take_share(alts, s.rotation_share);
            // With 1,000 moved and a split of 40, 400 goes to the stables and the other 600 to the
            // BTC asset with the largest plan.
            Units to_stables =
                round_div(static_cast<__int128>(moved) * s.rotation_stable_split, 100);
            if (btc.empty()) {
                to_stables = moved;
                plan.warnings.push_back(note(
                    "portfolio.plan_no_btc",
                    "No BTC is held, so the whole share rotated out of alts goes to the reserve."));
            } else {
                auto* main = *std::max_element(btc.begin(), btc.end(), [](auto* x, auto* y) {
                    return x->planned < y->planned;
                });
                main->planned += moved - to_stables;
                main->advisory = "Rotation out of alts (BTC season)";
            }
            stable_target += to_stables;
            for (auto* a : alts) a->advisory = "Rotation out of alts (BTC season)";
        }
        // Worked out again after the rotation, which may have raised the stable target, so it can
        // differ from the percentage chosen above.
        ctx.stable_planned = share(stable_target + gold_in_reserve, sleeve);
    } else {
        ctx.stable_planned = ctx.stable_current;
        plan.warnings.push_back(note("portfolio.plan_no_sleeve",
                                     "No crypto holding has a price, so there is nothing to "
                                     "rebalance."));
    }

    // An amount that can't be read means no minimum.
    const Units min_order = spending::parse_money(s.min_order_usd).value_or(0);
    Units buys = 0, sells = 0;
    // Completes a row and adds it to the plan. The order matters: the minimum order may reset the
    // amount to 0 before the recommendation, the units and the totals are taken from it. The asset
    // pointer is null for the reserve row.
    auto finish = [&](PlanRow row, const Asset* a) {
        if (row.tier == "Other") {
            // The target equals the current value, so no trade can arise, and the shares are of
            // the total because these assets are not in the sleeve.
            row.target = row.current;
            row.hold = share(row.current, plan.total);
            row.target_percent = row.hold;
            if (row.advisory.empty()) row.advisory = "Outside the crypto sleeve";
        } else {
            row.hold = share(row.current, sleeve);
            row.target_percent = share(row.target, sleeve);
        }
        row.amount = row.target - row.current;
        // Just the trade is dropped; the row's target keeps the computed value. An amount exactly
        // at the minimum is kept.
        if (row.amount != 0 && std::llabs(row.amount) < min_order) {
            row.amount = 0;
            if (row.advisory.empty()) row.advisory = "Below the minimum order";
        }
        // An advisory already set, such as one from the rotation, takes precedence over this hint.
        if (a && !a->target && row.tier != "Stable") {
            row.suggested_target = share(row.current, plan.total);
            if (row.advisory.empty())
                row.advisory = "No target yet: the plan uses the current weight";
        }
        // This replaces any earlier advisory, since the row's value leaves out the unpriced
        // positions.
        if (row.positions_known < row.positions) {
            row.advisory = "Some positions have no price";
            plan.warnings.push_back(
                note("portfolio.plan_unpriced",
                     fmt::format("{}: {} of {} positions have no price and are left out.",
                                 row.asset, row.positions - row.positions_known, row.positions),
                     {{"asset", row.asset},
                      {"count", std::to_string(row.positions - row.positions_known)},
                      {"total", std::to_string(row.positions)}}));
        }
        row.recommend = row.amount > 0 ? "Buy" : row.amount < 0 ? "Sell" : "Hold";
        // The reserve is priced at one dollar a unit. Sells give negative units, and an unusable
        // price leaves the estimate empty.
        if (row.amount != 0)
            row.est_units = row.is_reserve ? units_for(row.amount, "1")
                            : a            ? units_for(row.amount, a->price)
                                           : std::nullopt;
        (row.amount > 0 ? buys : sells) += std::llabs(row.amount);
        plan.rows.push_back(std::move(row));
    };

    const bool has_stables = std::any_of(assets.begin(), assets.end(),
                                         [](const Asset& a) { return a.tier == "Stable"; });
    // The row also appears when no stablecoin is held but the plan wants a reserve, so that
    // purchase is shown.
    if (has_stables || stable_target > 0) {
        PlanRow reserve;
        reserve.asset = std::string(kReserveAsset);
        reserve.tier = "Stable";
        reserve.current = stables;
        // Without a sleeve the target is the current value, which makes the amount 0.
        reserve.target = sleeve > 0 ? stable_target : stables;
        reserve.is_reserve = true;
        for (const auto& a : assets)
            if (a.tier == "Stable") {
                reserve.positions += a.positions;
                reserve.positions_known += a.known;
            }
        finish(std::move(reserve), nullptr);
    }
    std::vector<const Asset*> order;
    for (const auto& a : assets)
        if (a.tier != "Stable") order.push_back(&a);
    // Largest holding first; equal values keep the order in which the assets came in.
    std::stable_sort(order.begin(), order.end(),
                     [](const Asset* x, const Asset* y) { return x->value > y->value; });
    for (const auto* a : order) {
        PlanRow row;
        row.asset = a->name;
        row.tier = a->tier;
        row.advisory = a->advisory;
        row.current = a->value;
        row.target = sleeve > 0 ? a->planned : a->value;
        row.positions = a->positions;
        row.positions_known = a->known;
        finish(std::move(row), a);
    }

    const std::string season = ctx.season.empty() ? "unknown" : ctx.season;
    const auto current = percent_text(ctx.stable_current);
    const auto planned = percent_text(ctx.stable_planned);
    // Both summaries repeat their figures as already formatted parameters, so a translation shows
    // the same numbers as the English text. The totals leave out trades dropped by the minimum
    // order.
    if (ctx.stable_target) {
        const auto target = percent_text(*ctx.stable_target);
        plan.summary = note(
            "portfolio.plan_summary",
            fmt::format("Stable reserve {}% → {}% (target {}% ± {}); season {}; buy ${}, sell ${}.",
                        current, planned, target, s.reserve_band, season, dollars_text(buys),
                        dollars_text(sells)),
            {{"current", current},
             {"planned", planned},
             {"target", target},
             {"band", std::to_string(s.reserve_band)},
             {"season", season},
             {"buys", dollars_text(buys)},
             {"sells", dollars_text(sells)}});
    } else {
        plan.summary =
            note("portfolio.plan_summary_no_fg",
                 fmt::format(
                     "Stable reserve {}% → {}%: no target (F&G unavailable); season {}; buy ${}, "
                     "sell ${}.",
                     current, planned, season, dollars_text(buys), dollars_text(sells)),
                 {{"current", current},
                  {"planned", planned},
                  {"season", season},
                  {"buys", dollars_text(buys)},
                  {"sells", dollars_text(sells)}});
    }
    return plan;
}

}  // namespace brevant::engine::portfolio
