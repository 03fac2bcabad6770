/*
 * Checks how deposit addresses from the exchange become withdrawal destinations, and when the
 * mirror feature counts as enabled or locked. Exchange JSON is filtered by network, normalised per
 * chain and stripped of duplicates before it becomes candidates. The mirror tests parse the
 * timeframe setting, build the answer from a plain view and track which vault has its keys loaded.
 * All input is built in memory, so no connection is needed.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "float/kucoin_destination.hpp"
#include "float/mirror.hpp"

namespace brevant::engine::float_wallet {
namespace {

namespace json = boost::json;

// The lower-case form that the upper-case address in the deposit test must be normalised to.
constexpr const char* kSegwit = "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4";

TEST(KucoinDestination, EachChainHasItsNetworkAndCoins) {
    EXPECT_EQ(kucoin_network(Chain::Btc), "bech32");
    EXPECT_EQ(kucoin_network(Chain::Eth), "eth");
    EXPECT_EQ(kucoin_network(Chain::Tron), "trx");
    // The suffix tells the Tron token apart inside the wallet; the exchange knows one currency
    // name and picks the chain by network. Plain "USDT" therefore belongs to Ethereum here and is
    // refused for Tron below.
    EXPECT_EQ(kucoin_currency("USDT-TRC20"), "USDT");
    EXPECT_EQ(kucoin_currency("PAXG"), "PAXG");
    EXPECT_EQ(coins_of_chain(Chain::Eth),
              (std::vector<std::string_view>{"ETH", "USDC", "USDT", "PAXG", "AVA"}));
    EXPECT_TRUE(coin_on_chain("USDT-TRC20", Chain::Tron));
    EXPECT_FALSE(coin_on_chain("USDT", Chain::Tron));
}

TEST(KucoinDestination, DepositAnswersKeepValidAddressesOfTheNetworkOnce) {
    // The first two rows are one address once normalised, so they count once. The third is valid
    // but on network "btc", the fourth is no address, and the last is not an object. The fifth
    // names its network under "chain" in upper case and still counts, which leaves two.
    const auto data = json::parse(R"([
        {"address": "BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4", "memo": "", "chainId": "bech32"},
        {"address": "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", "memo": "", "chainId": "bech32", "to": "trade"},
        {"address": "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", "memo": "", "chainId": "btc"},
        {"address": "not-an-address", "memo": "", "chainId": "bech32"},
        {"address": "bc1q8pw0m0qqaseqx95egcrhns2snxethg72ww464m", "memo": "55", "chain": "BECH32"},
        7
    ])");
    const auto found = read_deposit_addresses(data, Chain::Btc, "BTC");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].address, kSegwit);
    EXPECT_EQ(found[0].network_id, "bech32");
    EXPECT_EQ(found[0].memo, "");
    EXPECT_EQ(found[1].memo, "55");
    // One address object (the create answer) and an empty one.
    const auto one = read_deposit_addresses(
        json::parse(
            R"({"address": "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf", "chainId": "eth"})"),
        Chain::Eth, "USDC");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].address, "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf");
    EXPECT_EQ(one[0].asset, "USDC");
    // A null answer means no addresses yet and gives an empty list.
    EXPECT_TRUE(read_deposit_addresses(json::value(nullptr), Chain::Tron, "TRX").empty());
}

TEST(KucoinDestination, UidAndCandidateJson) {
    // The id may arrive as a number or as text; both come back as text, and a missing id gives an
    // empty string.
    EXPECT_EQ(account_uid(json::parse(R"({"uid": 165111215})")), "165111215");
    EXPECT_EQ(account_uid(json::parse(R"({"uid": "42"})")), "42");
    EXPECT_EQ(account_uid(json::parse(R"({"apiKey": "k"})")), "");
    const auto o = candidate_json(
        {Chain::Tron, "USDT-TRC20", "trx", "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", "", true});
    // Compares the whole text, so key names, their order and the numeric form of Chain are all
    // fixed by this test.
    EXPECT_EQ(
        json::serialize(o),
        R"({"Chain":3,"Asset":"USDT-TRC20","NetworkId":"trx","Address":"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t","Memo":"","AlreadyLinked":true})");
}

TEST(Mirror, TimeframesAreTheKnownOnesInOrder) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    };
    // Results follow the fixed order H1, H4, D1 whatever the input order, without repeats. Spaces
    // are trimmed, but matching is case-sensitive, so "h1" is dropped along with the unknown
    // names.
    const Case cases[] = {{"H1,H4,D1", {"H1", "H4", "D1"}},
                          {"D1, H1", {"H1", "D1"}},
                          {"D1,D1", {"D1"}},
                          {"M5,h1,W1", {}},
                          {"", {}}};
    for (const auto& c : cases) EXPECT_EQ(mirror_timeframes(c.text), c.want) << c.text;
}

TEST(Mirror, EnabledOnlyWithTheSettingAFloatAndATimeframe) {
    // The last member is the lock. It is reported as Locked but leaves EffectiveEnabled true, so
    // the two flags are independent.
    MirrorView view{true, {"H4"}, true, true};
    auto on = mirror_answer(view);
    EXPECT_TRUE(on.at("EffectiveEnabled").as_bool());
    EXPECT_TRUE(on.at("Locked").as_bool());
    EXPECT_EQ(json::serialize(on.at("AllowedTimeframes")), R"(["H4"])");
    EXPECT_TRUE(on.at("Assets").as_array().empty());
    // The three views drop one condition each: the setting, the timeframes and the float. Any one
    // of them is enough to switch the feature off.
    for (auto off : {MirrorView{false, {"H4"}, true, false}, MirrorView{true, {}, true, false},
                     MirrorView{true, {"H4"}, false, false}})
        EXPECT_FALSE(mirror_answer(off).at("EffectiveEnabled").as_bool());
}

// The session remembers the vault by its path, so loading keys for one vault must not unlock
// another.
TEST(Mirror, LockedUntilKeysAreLoadedForThatVault) {
    MirrorSession session;
    EXPECT_TRUE(session.locked_for("/v/a.brvdb"));
    session.keys_loaded("/v/a.brvdb");
    EXPECT_FALSE(session.locked_for("/v/a.brvdb"));
    EXPECT_TRUE(session.locked_for("/v/b.brvdb"));
}

}  // namespace
}  // namespace brevant::engine::float_wallet
