/*
 * Builds demo vaults in a temporary directory and reads them back with SQL, to show that seed and
 * day alone decide their records. The fixture gives each test an empty directory and a helper that
 * builds a vault and reopens it as an ordinary database. Whole vaults are compared through a text
 * dump of their tables, while single facts are checked with count queries. A path can be built
 * once per test, because the builder refuses a file that already exists.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "demo/demo_file.hpp"
#include "spending/calendar.hpp"
#include "vault/database.hpp"

namespace brevant::engine::demo {
namespace {

using vault::Database;
using namespace std::chrono;

// Every table's rows as text, sorted; columns that hold the time of the write and the random
// token secret are left out.
std::map<std::string, std::vector<std::string>> dump(Database& db) {
    std::map<std::string, std::vector<std::string>> out;
    // Table names are read from the schema itself, so a table added by a later migration joins the
    // comparison without a change here.
    auto tables = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND "
        "name <> 'engine_secret' ORDER BY name");
    EXPECT_TRUE(tables);
    // The names are collected before the per-table queries start, so the schema query has finished
    // by then.
    std::vector<std::string> names;
    while (*tables->step()) names.push_back(tables->column_text(0));
    for (const auto& table : names) {
        auto info = db.prepare("SELECT name FROM pragma_table_info(?1)");
        EXPECT_TRUE(info->bind({table}));
        std::string row;
        while (*info->step()) {
            // A skipped column must be left out by name here; a new column that stores the time of
            // the write would otherwise make two equal vaults differ.
            const auto column = info->column_text(0);
            // Write times: when the generator ran, not what it made.
            if (column == "Created" || column == "CreatedUtc" || column == "UndoneUtc") continue;
            // quote() turns NULL into the text NULL; without it one NULL would make the whole
            // concatenated row NULL. It also keeps the number 1 apart from the text '1'. Columns A
            // and B become quote("A") || '|' || quote("B").
            row += (row.empty() ? "" : " || '|' || ") + ("quote(\"" + column + "\")");
        }
        // Sorting on the joined text makes the result independent of the order in which rows were
        // inserted.
        auto rows = db.prepare("SELECT " + row + " FROM \"" + table + "\" ORDER BY 1");
        EXPECT_TRUE(rows) << table;
        auto& lines = out[table];
        while (*rows->step()) lines.push_back(rows->column_text(0));
    }
    return out;
}

// For queries that yield one integer; p fills the placeholders from ?1 on. Any other value type
// makes std::get throw, which fails the test.
std::int64_t count(Database& db, std::string_view sql, const std::vector<vault::SqlValue>& p = {}) {
    auto v = db.scalar(sql, p);
    EXPECT_TRUE(v && *v) << sql;
    return std::get<std::int64_t>(**v);
}

class DemoVault : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run side by side out of each
        // other's directories.
        dir_ = std::filesystem::temp_directory_path() /
               ("brevant-demo-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run that ended before TearDown may have left under the same name;
        // the builder would refuse a leftover vault file.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Builds a vault under the given name and returns it opened. The name must be new within the
    // test. Calls share the "pending" directory but differ in path, so one test can hold several
    // vaults open.
    Database make(std::string_view name, std::uint64_t seed, spending::Day today) {
        const auto path = dir_ / name;
        const DemoOptions options{.seed = seed, .today = today, .owner_credential = "hash"};
        auto built = build_demo_vault(path, dir_ / "pending", options);
        EXPECT_TRUE(built) << (built ? "" : built.error().reason);
        // Opening with OpenExisting proves that the build left a file at the path, since this mode
        // is not the one that creates a vault.
        auto db = Database::open(path, Database::Mode::OpenExisting, std::nullopt);
        EXPECT_TRUE(db);
        return std::move(*db);
    }

    std::filesystem::path dir_;
};

TEST_F(DemoVault, SameSeedAndDayGiveTheSameRecordsTableByTable) {
    const auto today = sys_days(2026y / December / 21d);
    auto a = make("a.sqlite", kDemoSeed, today);
    auto b = make("b.sqlite", kDemoSeed, today);
    const auto first = dump(a), second = dump(b);
    // Equal table counts plus the contains check below mean both vaults have the same set of
    // tables, so none goes uncompared.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [table, rows] : first) {
        ASSERT_TRUE(second.contains(table)) << table;
        EXPECT_EQ(rows, second.at(table)) << "table " << table;
    }
    // Every table the screens read has records.
    for (const auto* table : {"person",
                              "settings",
                              "wallet",
                              "account",
                              "account_state",
                              "rates",
                              "metasymbol",
                              "symbol",
                              "adviser",
                              "terminal",
                              "job",
                              "job_log",
                              "spending_txn",
                              "spending_recurring",
                              "spending_budget",
                              "backtest_run",
                              "backtest_run_data",
                              "backtest_walkforward",
                              "price_bar",
                              "price_series"})
        EXPECT_FALSE(first.at(table).empty()) << table;
}

TEST_F(DemoVault, AnotherSeedGivesOtherRecords) {
    const auto today = sys_days(2026y / December / 21d);
    auto a = make("a.sqlite", kDemoSeed, today);
    auto b = make("b.sqlite", kDemoSeed + 1, today);
    // One table that differs is enough here; fixed content such as settings may well be the same
    // for both seeds.
    EXPECT_NE(dump(a).at("spending_txn"), dump(b).at("spending_txn"));
}

// The current month is never empty, whatever day the vault is made on; the figures the screens
// show first are there.
TEST_F(DemoVault, FillsTheMonthOfAnyDay) {
    // The hard days: January 1st leaves a single day of the month to fill and has its previous
    // month in another year, and February 29th exists in leap years only. July 15th is the
    // ordinary case.
    for (const auto today : {sys_days(2025y / January / 1d), sys_days(2024y / February / 29d),
                             sys_days(2026y / July / 15d)}) {
        const auto day = spending::format_day(today);
        auto db = make(day + ".sqlite", kDemoSeed, today);
        // The first seven characters are year and month, such as 2024-02. SQLite's substr counts
        // from 1 where C++ counts from 0, so both cut the same part.
        const std::string month = day.substr(0, 7);
        EXPECT_GT(count(db,
                        "SELECT count(*) FROM spending_txn WHERE substr(OccurredOn, 1, 7) = ?1 "
                        "AND Status = 1",
                        {month}),
                  0)
            << day;
        // Dates are stored year first, so comparing them as text orders them by time: nothing may
        // be dated after the day of the vault.
        EXPECT_EQ(count(db, "SELECT count(*) FROM spending_txn WHERE OccurredOn > ?1", {day}), 0)
            << day;
        EXPECT_GT(count(db, "SELECT count(*) FROM spending_txn WHERE Status = 2"), 0) << day;
        EXPECT_GT(count(db, "SELECT count(*) FROM spending_txn WHERE Kind = 3"), 0) << day;
        EXPECT_EQ(count(db, "SELECT count(*) FROM spending_budget WHERE Month = ''"), 6) << day;
        EXPECT_EQ(count(db, "SELECT count(*) FROM backtest_run"), 8) << day;
        // Three of the eight runs belong to the one walk-forward counted below; the other five
        // stand alone.
        EXPECT_EQ(count(db, "SELECT count(*) FROM backtest_run WHERE WalkForwardId IS NOT NULL"), 3)
            << day;
        EXPECT_EQ(count(db, "SELECT count(*) FROM backtest_walkforward"), 1) << day;
        EXPECT_EQ(count(db, "SELECT count(*) FROM backtest_run_data WHERE MonteCarlo IS NOT NULL"),
                  1)
            << day;
        EXPECT_EQ(
            count(db, "SELECT count(*) FROM price_series WHERE Timeframe = 'D1' AND Derived = 0"),
            8)
            << day;
        EXPECT_EQ(count(db, "SELECT count(*) FROM settings WHERE Propertyname = ?1 AND Value = '1'",
                        {std::string(kDemoFlagKey)}),
                  1);
    }
}

TEST_F(DemoVault, AnExistingFileIsNeverOverwritten) {
    // The block below closes the first vault before the second build starts, so the refusal comes
    // from the file being there and not from an open connection.
    const auto today = sys_days(2026y / December / 21d);
    { auto db = make("demo.sqlite", kDemoSeed, today); }
    const DemoOptions options{.seed = kDemoSeed, .today = today, .owner_credential = "hash"};
    auto again = build_demo_vault(dir_ / "demo.sqlite", dir_ / "pending", options);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, vault::CreationFailure::Exists);
}

}  // namespace
}  // namespace brevant::engine::demo
