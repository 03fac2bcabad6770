// The capital series the capital screen asks for: a year of daily points over 10 accounts, read
// from a vault file and summed, as the hub handler does it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "analytics/analytics_store.hpp"
#include "vault/migrations.hpp"

using namespace brevant::engine;
using std::chrono::days;

namespace {

constexpr int kAccounts = 10;
constexpr int kDays = 365;

// 2025 is not a leap year, so 365 days from here end on 31 December.
const std::chrono::sys_days kFirst{std::chrono::year{2025} / 1 / 1};

struct BenchVault {
    std::filesystem::path path;
    vault::Database db;
};

BenchVault& bench_vault() {
    // The vault is held by pointer and not destroyed at exit, so the open database stays usable
    // for as long as the process runs.
    static BenchVault* made = [] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("brevant-analytics-bench-" + std::to_string(::getpid()) + ".sqlite");
        // Clears a file left by an earlier process with the same id, since the open below asks for
        // a new one.
        std::filesystem::remove(path);
        auto db = vault::Database::open(path, vault::Database::Mode::CreateNew, std::nullopt);
        if (!db || !vault::run_migrations(*db, vault::vault_migrations(), 0)) std::abort();
        (void)db->exec("BEGIN");
        (void)db->exec("INSERT INTO wallet (Name) VALUES ('Bench')");
        // The state rows use a as AccountId, which relies on the fresh file numbering its accounts
        // from 1 in insertion order.
        for (int a = 1; a <= kAccounts; ++a) {
            (void)db->scalar("INSERT INTO account (WalletId, Typ) VALUES (1, ?1)",
                             {std::int64_t{a % 4}});
            // Balance and equity share one text. Account 3 on day 100 gets 1000 + 30 + 100 and the
            // cents 10 + 10, so "1130.20"; the cents stay between 10 and 99 and need no padding.
            for (int d = 0; d < kDays; ++d)
                (void)db->scalar(
                    "INSERT INTO account_state (AccountId, Date, Balance, Equity) VALUES (?1, ?2, "
                    "?3, ?3)",
                    {std::int64_t{a}, analytics::day_text(kFirst + days{d}) + "T20:00:00Z",
                     std::to_string(1000 + a * 10 + d) + "." + std::to_string(10 + d % 90)});
        }
        (void)db->exec("COMMIT");
        return new BenchVault{path, std::move(*db)};
    }();
    return *made;
}

void CapitalYearOfTenAccounts(benchmark::State& state) {
    // Fetched before the loop, so filling the vault is not timed.
    auto& v = bench_vault();
    // The last day is kFirst + 364, the last one that has rows; one day more would reach past the
    // data.
    const analytics::StateQuery query{kFirst, kFirst + days{kDays - 1}, 0};
    for (auto _ : state) {
        auto loaded = analytics::load_states(v.db, query);
        auto points = analytics::capital_series(loaded->states, query.first, query.last);
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = kDays;
}
BENCHMARK(CapitalYearOfTenAccounts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The file has to outlast all the benchmarks, so main is written out here to delete it after
    // they have run.
    std::filesystem::remove(bench_vault().path);
    return 0;
}
