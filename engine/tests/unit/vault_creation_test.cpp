/*
 * Runs vault file creation and start-up cleanup against a real temporary directory, then looks at
 * what is left on disk. The fixture gives each test its own tree, where finished files belong in
 * "vaults" and notes about creations in progress in "pending". Tests check both directories, since
 * a leftover in either one means a creation was not completed or undone. The last test stands
 * apart from the fixture and checks how a Database hands out statements for repeated SQL.
 */
#include "vault/vault_creation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace brevant::engine::vault {
namespace {

class VaultCreation : public ::testing::Test {
  protected:
    // The process id and test name keep parallel runs apart, and a tree left by an earlier run is
    // removed first. "pending" is not made here: is_empty throws on a missing path, so the first
    // two tests also need create_file_atomically to have made it.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("brevant-creation-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "vaults");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Hidden files are listed too, so a temporary file left beside the target would show up in the
    // comparison. Directory order is unspecified, hence the sort.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "vaults"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::expected<void, std::string> one_table(Database& db) {
        return db.exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (7)");
    }
    std::filesystem::path dir_;
};

TEST_F(VaultCreation, TheNameHoldsTheWholeFileOwnedByItsUserOnly) {
    const auto target = dir_ / "vaults" / "v.sqlite";
    ASSERT_TRUE(create_file_atomically(target, std::nullopt, dir_ / "pending", one_table));
    EXPECT_EQ(names(), std::vector<std::string>{"v.sqlite"});
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto db = Database::open(target, Database::Mode::OpenExisting, std::nullopt);
    ASSERT_TRUE(db);
    auto x = db->scalar("SELECT x FROM t");
    // The first test is for a query that failed, the second for one that gave no value; both must
    // pass before the double dereference below.
    ASSERT_TRUE(x && *x);
    EXPECT_EQ(std::get<std::int64_t>(**x), 7);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "pending"));
}

TEST_F(VaultCreation, AFailureOrATakenNameLeavesNothingBehind) {
    const auto target = dir_ / "vaults" / "v.sqlite";
    auto failing = [](Database&) -> std::expected<void, std::string> {
        return std::unexpected("no");
    };
    auto failed = create_file_atomically(target, std::nullopt, dir_ / "pending", failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CreationFailure::Failed);
    EXPECT_TRUE(names().empty());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next creation finds the name taken.
    std::ofstream(target) << "someone else's";
    auto taken = create_file_atomically(target, std::nullopt, dir_ / "pending", one_table);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, CreationFailure::Exists);
    EXPECT_EQ(names(), std::vector<std::string>{"v.sqlite"});
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    // The builder would have written a database here, so the unchanged text proves that the
    // existing file was not replaced.
    EXPECT_EQ(text, "someone else's");
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "pending"));
}

TEST_F(VaultCreation, ACreationCutShortIsCleanedUpAtTheNextStart) {
    // The 16 digits in the temporary name are also the name of its note in "pending", and the
    // note's content is the full path. Cleanup has to remove the file, its SQLite journal and the
    // note.
    const auto temp = dir_ / "vaults" / ".v.sqlite.0011223344556677.creating";
    std::ofstream(temp) << "";
    std::ofstream(temp.string() + "-journal") << "";
    std::filesystem::create_directories(dir_ / "pending");
    std::ofstream(dir_ / "pending" / "0011223344556677") << temp.string();
    // A note naming anything but one of our temporary files removes nothing.
    std::ofstream(dir_ / "vaults" / "keep.sqlite") << "";
    std::ofstream(dir_ / "pending" / "bogus") << (dir_ / "vaults" / "keep.sqlite").string();
    remove_unfinished_creations(dir_ / "pending");
    EXPECT_EQ(names(), std::vector<std::string>{"keep.sqlite"});
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "pending"));
}

TEST(StatementReuse, KeptStatementsAreResetAndNestedUseGetsItsOwn) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("brevant-reuse-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    {
        auto db = Database::open(path, Database::Mode::CreateNew, std::nullopt);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1), (2)"));
        // Asking for 1, 2 and 1 again runs the same SQL text three times; a kept statement that
        // was not reset would refuse the new binding or carry on from its old position.
        for (std::int64_t want : {1, 2, 1}) {
            auto v = db->scalar("SELECT x FROM t WHERE x = ?1", {want});
            ASSERT_TRUE(v && *v);
            EXPECT_EQ(std::get<std::int64_t>(**v), want);
        }
        auto outer = db->reuse("SELECT x FROM t ORDER BY x");
        ASSERT_TRUE(outer);
        ASSERT_TRUE((*outer)->step().value_or(false));
        // The outer statement is still on its first row, so the same SQL must yield a second
        // statement. If both shared one, the two inner steps would move the outer row from 1 to 2.
        auto inner = db->reuse("SELECT x FROM t ORDER BY x");
        ASSERT_TRUE(inner);
        ASSERT_TRUE((*inner)->step().value_or(false));
        ASSERT_TRUE((*inner)->step().value_or(false));
        EXPECT_EQ((*inner)->column_int(0), 2);
        EXPECT_EQ((*outer)->column_int(0), 1);
    }
    // The block above has ended, so the statements and the database are closed before their file
    // is deleted.
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace brevant::engine::vault
