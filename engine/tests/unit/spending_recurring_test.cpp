/*
 * Runs generate_due against a migrated database file and checks what it books for recurring
 * spending items. A test adds items through the fixture, runs the ledger for a chosen day, then
 * reads back the transactions and the next due day. The tests cover catching up on missed days
 * without duplicates, automatic booking with a budget alert, and an item that has to wait because
 * its currency has no rate.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <filesystem>

#include "spending/ledger.hpp"
#include "vault/migrations.hpp"

namespace brevant::engine::spending {
namespace {

namespace json = boost::json;

// A real vault file with one wallet and a USD checking account, and the ledger's due run driven by
// the day it is given.
class DueRun : public ::testing::Test {
  protected:
    // The folder name carries the process id and the test name, so tests running side by side do
    // not share a file. Leftovers of an earlier run with the same name are removed before the
    // database is created.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("brevant-spending-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        auto db = Database::open(dir_ / "v.sqlite", Database::Mode::CreateNew, std::nullopt);
        ASSERT_TRUE(db) << db.error();
        db_.emplace(std::move(*db));
        // The tables come from the migrations, so these must run before the rows below are
        // inserted.
        ASSERT_TRUE(vault::run_migrations(*db_, vault::vault_migrations(), 0));
        ASSERT_TRUE(
            db_->exec("INSERT INTO wallet (Id, Name) VALUES (1, 'Home');"
                      "INSERT INTO account (Id, WalletId, Description, CurrencyId, Typ) "
                      "VALUES (1, 1, 'Checking', 1, 0), (2, 1, 'Pounds', 3, 0);"));
    }
    void TearDown() override {
        // The database is destroyed before its folder is deleted, so no open file is left in it.
        db_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Adds an item of 5000000 units, which is 500.00, stepping by one month. The start day is also
    // stored as the first NextDueOn, so nothing counts as generated yet.
    void item(std::string_view start, bool auto_post, std::int64_t account = 1,
              std::string_view payee = "Rent") {
        ASSERT_TRUE(
            run(*db_,
                "INSERT INTO spending_recurring (Kind, AccountId, Amount, Payee, Frequency, "
                "Interval, StartOn, NextDueOn, AutoPost) VALUES (1, ?, 5000000, ?, 3, 1, ?, "
                "?, ?)",
                {account, std::string(payee), std::string(start), std::string(start),
                 static_cast<std::int64_t>(auto_post)}));
    }

    // Sorted by day and then Id, so the expected lists do not depend on storage order.
    std::vector<std::pair<std::string, std::int64_t>> rows() {
        auto r =
            query(*db_, 2, "SELECT OccurredOn, Status FROM spending_txn ORDER BY OccurredOn, Id");
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& row : *r) out.emplace_back(as_text(row[0]), as_int(row[1]));
        return out;
    }

    // Reads the first row without a filter, so it is meant for tests with a single item.
    std::string next_due() {
        return as_text(query(*db_, 1, "SELECT NextDueOn FROM spending_recurring")->front()[0]);
    }

    std::filesystem::path dir_;
    std::optional<Database> db_;
};

TEST_F(DueRun, EveryMissedOccurrenceWaitsAsPendingOnceAndTheNextDueMovesOn) {
    item("2024-01-31", false);
    // By 10 April three month ends have passed: 31 January, 29 February and 31 March. Each becomes
    // a row of status 2, and the next due day is 30 April, clamped from the 31st.
    ASSERT_TRUE(generate_due(*db_, *parse_day("2024-04-10")));
    using P = std::pair<std::string, std::int64_t>;
    EXPECT_EQ(rows(), (std::vector<P>{{"2024-01-31", 2}, {"2024-02-29", 2}, {"2024-03-31", 2}}));
    EXPECT_EQ(next_due(), "2024-04-30");
    // Running again the same day, or before the next due day, adds nothing.
    ASSERT_TRUE(generate_due(*db_, *parse_day("2024-04-10")));
    ASSERT_TRUE(generate_due(*db_, *parse_day("2024-04-29")));
    EXPECT_EQ(rows().size(), 3u);
    // The due day itself counts as due, so the run of the 30th adds the fourth row.
    ASSERT_TRUE(generate_due(*db_, *parse_day("2024-04-30")));
    EXPECT_EQ(rows().back(), (P{"2024-04-30", 2}));
}

TEST_F(DueRun, AutoPostBooksAndRaisesTheBudgetAlert) {
    item("2024-05-01", true);
    // The limit equals the item's amount, so one booking uses exactly 100 percent of the budget.
    // The UPDATE gives the item the budget's category and must come before the run.
    ASSERT_TRUE(
        db_->exec("INSERT INTO spending_budget (CategoryId, Month, \"Limit\") VALUES (1, '', "
                  "5000000); UPDATE spending_recurring SET CategoryId = 1;"));
    auto alerts = generate_due(*db_, *parse_day("2024-05-01"));
    ASSERT_TRUE(alerts);
    EXPECT_EQ(rows(), (std::vector<std::pair<std::string, std::int64_t>>{{"2024-05-01", 1}}));
    // Only one alert is returned for the booking, with the threshold of 100.
    ASSERT_EQ(alerts->size(), 1u);
    EXPECT_EQ(alerts->at(0).as_object().at("Threshold").as_int64(), 100);
}

TEST_F(DueRun, AnItemWithoutARateWaitsAndTheOthersGoOn) {
    // The pounds item is added first, so a dollar booking shows that the run does not end at an
    // item it cannot convert.
    item("2024-05-01", false, 2, "Pounds rent");
    item("2024-05-01", false, 1, "Dollar rent");
    ASSERT_TRUE(generate_due(*db_, *parse_day("2024-05-02")));
    auto payees = query(*db_, 1, "SELECT Payee FROM spending_txn");
    ASSERT_EQ(payees->size(), 1u);
    EXPECT_EQ(as_text(payees->front()[0]), "Dollar rent");
    // The due day has not moved, so the waiting occurrence is still due in a later run.
    EXPECT_EQ(as_text(query(*db_, 1, "SELECT NextDueOn FROM spending_recurring WHERE AccountId = 2")
                          ->front()[0]),
              "2024-05-01");
}

}  // namespace
}  // namespace brevant::engine::spending
