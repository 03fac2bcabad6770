/*
 * Follows a vault file named on a command line until it waits in PendingVault: the first matching
 * argument is picked, resolved against a working directory where possible, and stored until taken.
 * Start-up stores it silently, while a second launch also emits an event with the path. Only the
 * path resolution test creates files.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "vault/pending_vault.hpp"

namespace fs = std::filesystem;
using namespace brevant;

namespace {

// Has no lock, so it suits only code that emits on the calling thread.
struct RecordingSink : EventSink {
    std::vector<std::pair<std::string, boost::json::value>> events;
    void emit(std::string_view event, boost::json::value payload) override {
        events.emplace_back(event, payload);
    }
};

}  // namespace

TEST(VaultArgument, FirstArgumentWithAVaultExtensionInAnyCase) {
    using Args = std::vector<std::string>;
    // Only the last extension counts, so backup.brvdb.bak is no match. In the fifth row a.txt is
    // skipped, work.brvdb wins and b.sqlite is not considered; the spelling is returned as given.
    const std::vector<std::pair<Args, std::optional<std::string>>> cases = {
        {{"brevant"}, std::nullopt},
        {{"brevant.sqlite"}, std::nullopt},  // the program path is never the vault
        {{"brevant", "notes.txt", "--automation"}, std::nullopt},
        {{"brevant", "Family.SQLITE", "work.brvdb"}, "Family.SQLITE"},
        {{"brevant", "a.txt", "work.brvdb", "b.sqlite"}, "work.brvdb"},
        {{"brevant", "backup.brvdb.bak"}, std::nullopt},
        {{"brevant", "ÜBERSICHT.BRVDB"}, "ÜBERSICHT.BRVDB"},
        {{"brevant", "x.Brvdb"}, "x.Brvdb"},
    };
    for (const auto& [argv, expected] : cases)
        EXPECT_EQ(pick_vault_argument(argv), expected) << argv.back();
}

TEST(VaultArgument, CanonicalWhenItResolvesElseUnchanged) {
    // The temporary folder may itself be a symlink, so it is made canonical before the expected
    // paths are built from it. The process id keeps parallel runs apart.
    const fs::path dir = fs::canonical(fs::temp_directory_path()) /
                         ("brevant-vault-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "home.brvdb") << "x";
    fs::create_symlink(dir / "sub" / "home.brvdb", dir / "link.brvdb");

    EXPECT_EQ(canonical_vault_path("sub/../sub/home.brvdb", dir),
              (dir / "sub" / "home.brvdb").string());
    EXPECT_EQ(canonical_vault_path("link.brvdb", dir), (dir / "sub" / "home.brvdb").string());
    // An absolute argument ignores the working directory, here "/".
    EXPECT_EQ(canonical_vault_path((dir / "sub/home.brvdb").string(), "/"),
              (dir / "sub" / "home.brvdb").string());
    // When the file is missing the argument is neither joined to the folder nor normalised: even
    // "./" stays.
    EXPECT_EQ(canonical_vault_path("missing/./x.brvdb", dir), "missing/./x.brvdb");

    // A name that is not UTF-8 is handed out as text, resolved or not.
    std::ofstream(dir / "caf\xE9.brvdb") << "x";
    // The lone byte E9 is not valid UTF-8 and comes back as U+FFFD.
    EXPECT_EQ(canonical_vault_path("caf\xE9.brvdb", dir), (dir / "caf\uFFFD.brvdb").string());
    EXPECT_EQ(canonical_vault_path("missing/caf\xE9.brvdb", dir), "missing/caf\uFFFD.brvdb");
    fs::remove_all(dir);
}

// There is one slot: the second put drops /a.brvdb, and take leaves it empty.
TEST(PendingVault, TakeEmptiesAndNewerReplacesOlder) {
    PendingVault pending;
    EXPECT_FALSE(pending.take());
    pending.put("/a.brvdb");
    pending.put("/b.sqlite");
    EXPECT_EQ(pending.take(), "/b.sqlite");
    EXPECT_FALSE(pending.take());
}

TEST(SecondLaunch, StoresLogsAndAnnouncesEachVault) {
    PendingVault pending;
    RecordingSink sink;
    EXPECT_TRUE(receive_second_launch_vault(pending, sink, {"brevant", "/nowhere/one.brvdb"}, "/"));
    EXPECT_TRUE(
        receive_second_launch_vault(pending, sink, {"brevant", "/nowhere/two.sqlite"}, "/"));
    // Without a vault argument nothing is emitted and the stored path stays, as the two events and
    // the final take confirm.
    EXPECT_FALSE(receive_second_launch_vault(pending, sink, {"brevant", "readme.txt"}, "/"));
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0].first, "open-vault-file");
    EXPECT_EQ(sink.events[1].second, boost::json::value("/nowhere/two.sqlite"));
    EXPECT_EQ(pending.take(), "/nowhere/two.sqlite");
}

TEST(StartupVault, StoredQuietly) {
    PendingVault pending;
    store_startup_vault(pending, {"brevant", "/nowhere/x.SQLITE", "/nowhere/y.brvdb"});
    EXPECT_EQ(pending.take(), "/nowhere/x.SQLITE");
    store_startup_vault(pending, {"brevant"});
    EXPECT_FALSE(pending.take());
}
