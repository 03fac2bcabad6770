/*
 * Checks that run_migrations applies numbered steps to a real SQLite file, starting after the
 * version it is given and recording progress in the database's user_version. The runner is tested
 * with small steps of its own, and a last test checks the numbering of the shipped list.
 */
#include "vault/migrations.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace brevant::engine::vault {
namespace {

class MigrationRunner : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together give each test its own directory, even when several
        // run at once.
        dir_ = std::filesystem::temp_directory_path() /
               ("brevant-migrations-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        auto db = Database::open(dir_ / "v.sqlite", Database::Mode::CreateNew, std::nullopt);
        ASSERT_TRUE(db) << db.error();
        db_.emplace(std::move(*db));
    }
    void TearDown() override {
        // The database is destroyed before its directory is deleted.
        db_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::optional<Database> db_;
};

// Step 3 is made to fail halfway: its table is created, then the insert names a table that does
// not exist.
constexpr Migration kSteps[] = {
    {1, "1_a", "CREATE TABLE a (x INTEGER);"},
    {2, "2_b", "CREATE TABLE b (y INTEGER);"},
    {3, "3_broken", "CREATE TABLE c (z INTEGER); INSERT INTO missing VALUES (1);"},
};

TEST_F(MigrationRunner, AppliesStepsInOrderAndRecordsTheVersion) {
    auto v = run_migrations(*db_, std::span(kSteps).first(2), 0);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 2);
    EXPECT_EQ(db_->user_version().value(), 2);
    EXPECT_TRUE(db_->exec("SELECT x FROM a; SELECT y FROM b;"));
}

TEST_F(MigrationRunner, StartsAfterTheCurrentVersion) {
    ASSERT_TRUE(run_migrations(*db_, std::span(kSteps).first(1), 0));
    // Step 1 is in the list again, but running it twice would fail because table a exists, so
    // success shows that it was skipped.
    auto v = run_migrations(*db_, std::span(kSteps).first(2), 1);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 2);
}

TEST_F(MigrationRunner, AFailingStepIsRolledBackWholeAndStopsTheRun) {
    auto v = run_migrations(*db_, kSteps, 0);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().version, 3);
    // Steps 1 and 2 stay applied; only the failing step is undone.
    EXPECT_EQ(db_->user_version().value(), 2);
    EXPECT_FALSE(db_->exec("SELECT z FROM c"));  // the failed step's first statement is undone too
}

TEST(Migrations, ShippedStepsAreNumberedOneByOneAndPendingNamesFollowTheVersion) {
    const auto steps = vault_migrations();
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].version, static_cast<int>(i + 1));
    EXPECT_EQ(pending_names(steps, latest_version(steps)).size(), 0u);
    EXPECT_EQ(pending_names(steps, 0).size(), steps.size());
    // From version 1 the first pending step is number 2, at index 1, so the shipped list must hold
    // at least two steps.
    EXPECT_EQ(pending_names(steps, 1).front(), steps[1].name);
}

}  // namespace
}  // namespace brevant::engine::vault
