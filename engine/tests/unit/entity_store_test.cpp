/*
 * Runs the generic record functions over the table descriptions of all entity kinds, against a
 * database made by the real migrations. One test walks the descriptions and executes the SQL that
 * comes from them, so a misspelt column or link shows up as a failed query. The other inserts a
 * chain of records, parents first, and reads some back. Both use the fixture's connection, which
 * is fresh for each test.
 */
#include "entities/entity_store.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>

#include "vault/migrations.hpp"

namespace brevant::engine::entities {
namespace {

namespace json = boost::json;

// Every record kind against the real migrated schema: its columns, computed fields and parent
// links are valid SQL there, and a new record reads back with its defaults.
class EntityStore : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("brevant-entity-store-" + std::to_string(::getpid()));
        // The directory name holds just the process id, so tests in one process reuse it and each
        // must start by emptying it.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        auto db = vault::Database::open(dir_ / "v.sqlite", vault::Database::Mode::CreateNew,
                                        std::nullopt);
        ASSERT_TRUE(db) << db.error();
        db_.emplace(std::move(*db));
        // SQLite leaves foreign keys unenforced unless a connection asks for it; with this on, an
        // insert that names a missing parent fails.
        ASSERT_TRUE(db_->exec("PRAGMA foreign_keys = ON"));
        ASSERT_TRUE(vault::run_migrations(*db_, vault::vault_migrations(), 0));
    }
    void TearDown() override {
        // The connection is closed before its files are deleted; the other order would remove them
        // under an open database.
        db_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::optional<vault::Database> db_;
};

TEST_F(EntityStore, EveryKindListsAndEveryParentLinkFilters) {
    for (const auto& table : entity_tables()) {
        for (bool retired : {false, true}) {
            auto rows = list_records(*db_, table, std::nullopt, retired);
            EXPECT_TRUE(rows) << table.table << ": " << (rows ? "" : rows.error().message);
        }
        for (const auto& link : table.parents) {
            // No record with id 1 is needed: an empty list is a success too, and what counts is
            // that the filtered query runs.
            auto rows = list_records(*db_, table, ChildFilter{&link, 1}, false);
            EXPECT_TRUE(rows) << table.table << " below " << link.parent_type;
        }
        for (const auto& ref : table.referenced_by)
            EXPECT_TRUE(db_->scalar(ref.count_sql, {std::int64_t{1}})) << ref.count_sql;
        for (const auto& f : table.fields) {
            // A null reference marks a plain field; a set one must name a kind that find_entity
            // knows.
            if (f.references) {
                EXPECT_TRUE(find_entity(f.references)) << f.wire;
            }
        }
    }
}

TEST_F(EntityStore, ANewRecordOfEachKindReadsBackWithItsParents) {
    const std::string now = "2026-12-21T03:00:00Z";
    // Order matters from here on: each id returned is the parent link of a later insert, so wallet
    // precedes account and terminal, and metasymbol precedes symbol and adviser.
    auto wallet = insert_record(*db_, *find_entity(kWallet), {}, now);
    ASSERT_TRUE(wallet);
    auto account = insert_record(*db_, *find_entity(kAccount), {{"WalletId", *wallet}}, now);
    ASSERT_TRUE(account);
    auto terminal = insert_record(*db_, *find_entity(kTerminal), {{"WalletId", *wallet}}, now);
    auto meta = insert_record(*db_, *find_entity(kMetaSymbol), {}, now);
    ASSERT_TRUE(meta);
    auto symbol = insert_record(*db_, *find_entity(kSymbol), {{"MetasymbolId", *meta}}, now);
    ASSERT_TRUE(symbol);
    auto adviser =
        insert_record(*db_, *find_entity(kAdviser), {{"SymbolId", *symbol}, {"Name", "A"}}, now);
    auto person = insert_record(*db_, *find_entity(kPerson), {{"Mail", "a@b.test"}}, now);
    for (auto* id : {&terminal, &adviser, &person}) ASSERT_TRUE(*id) << id->error().message;
    // No state is inserted by this test. Inserting the account brings one along, dated with the
    // same time text.
    auto state =
        list_records(*db_, *find_entity(kAccountState),
                     ChildFilter{&find_entity(kAccountState)->parents[0], *account}, false);
    ASSERT_TRUE(state);
    ASSERT_EQ(state->size(), 1u);
    EXPECT_EQ(state->at(0).as_object().at("Date").as_string(), now);
    auto row = read_record(*db_, *find_entity(kPerson), *person);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->at("Created").as_string(), now);
    // Just Mail was given, so privilege and active flag come from the defaults.
    EXPECT_EQ(row->at("Privilege").as_string(), "GUEST");
    EXPECT_TRUE(row->at("Active").as_bool());
}

}  // namespace
}  // namespace brevant::engine::entities
