// The calendar's event types and events around today: recurring macro dates with a few one-off
// company and crypto events, so the month view and the six-month statistics both have content.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <array>
#include <chrono>

#include "demo/demo_areas.hpp"
#include "demo/demo_random.hpp"
#include "events/event_records.hpp"
#include "vault/database.hpp"

namespace brevant::engine::demo {

using std::chrono::days;

namespace {

struct TypeSpec {
    std::string_view name, color, description;
};

// The position in this list is what EventSpec::type refers to, so a type added in the middle
// shifts the events to wrong types.
constexpr std::array<TypeSpec, 4> kTypes{{
    {"Earnings", "#4e79a7", "Quarterly results of companies we hold or trade"},
    {"Central banks", "#e15759", "Rate decisions and minutes"},
    {"Macro data", "#59a14f", "Inflation, jobs and growth releases"},
    {"Crypto", "#f28e2b", "Network upgrades, unlocks and listings"},
}};

struct EventSpec {
    std::size_t type;  // index into kTypes
    std::string_view name;
    int every_days;  // roughly how often it comes round
    int hour_utc;
    int importance;
};

// every_days must stay above 2: the step varies by up to two days either way, and a step of zero
// or less would keep the loop in add_events from ending. The shortest here is 14.
constexpr std::array<EventSpec, 9> kEvents{{
    {1, "FOMC rate decision", 45, 18, 3},
    {1, "ECB rate decision", 42, 12, 3},
    {2, "US CPI", 30, 12, 3},
    {2, "US nonfarm payrolls", 30, 12, 2},
    {2, "Euro area flash PMI", 30, 8, 1},
    {0, "Apple quarterly results", 91, 20, 2},
    {0, "Nvidia quarterly results", 91, 20, 3},
    {3, "Ethereum core developers call", 14, 14, 1},
    {3, "Token unlock", 28, 0, 1},
}};

}  // namespace

// Types and events share one transaction, committed only once all of them are written.
DemoStep add_events(DemoContext& ctx) {
    auto rnd = random_for(ctx.options.seed, Stream::Events);
    auto tx = vault::Transaction::begin(ctx.db);
    if (!tx) return std::unexpected(tx.error());
    // Row ids in the order of kTypes, so that the type index of an event finds its id.
    std::array<std::int64_t, kTypes.size()> type_ids{};
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        auto id = events::insert_type(ctx.db, {.id = 0,
                                               .name = std::string(kTypes[i].name),
                                               .color = std::string(kTypes[i].color),
                                               .description = std::string(kTypes[i].description),
                                               .retired = false});
        if (!id) return std::unexpected("event type not written: " + id.error());
        type_ids[i] = *id;
    }
    // Six months back (the statistics' reach) to two months ahead.
    const auto first = ctx.options.today - days(183);
    const auto last = ctx.options.today + days(61);
    for (const auto& spec : kEvents) {
        // A random first day within one interval keeps the series from all starting together.
        // After that a 30-day event comes round every 28 to 32 days.
        for (auto day = first + days(rnd.pick(0, spec.every_days - 1)); day <= last;
             day += days(spec.every_days + rnd.pick(-2, 2))) {
            const auto at = std::chrono::sys_seconds(day) + std::chrono::hours(spec.hour_utc);
            // An event dated today does not count as past, whatever its hour.
            const bool past = day < ctx.options.today;
            // Only past events of importance 3 can be raised, about half of them. The chance is
            // drawn last in the condition, so other events use no random number; changing an
            // importance shifts the draws after it.
            auto id = events::insert_event(
                ctx.db, {.id = 0,
                         .name = std::string(spec.name),
                         .happentime = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", at),
                         .typ = type_ids[spec.type],
                         .importance = spec.importance,
                         .raised = past && spec.importance == 3 && rnd.chance(0.5),
                         .params = ""});
            if (!id) return std::unexpected("event not written: " + id.error());
        }
    }
    return tx->commit();
}

}  // namespace brevant::engine::demo
