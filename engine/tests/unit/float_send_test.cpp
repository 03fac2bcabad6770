/*
 * Checks the building and signing of Bitcoin and Ethereum transfers down to the exact bytes, along
 * with the amount arithmetic that comes before them. On the Bitcoin side, unspent outputs go into
 * a plan that fixes inputs, fee and change, and the plan is then signed. On the Ethereum side, a
 * filled-in transfer is RLP-encoded, signed and hashed. Amounts are handled as integers in base
 * units, and fee rates as thousandths of a satoshi per virtual byte, so the expected values are
 * exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "float/btc_tx.hpp"
#include "float/encoding.hpp"
#include "float/eth_tx.hpp"
#include "float/hd_keys.hpp"
#include "float/send_amounts.hpp"
#include "float/withdrawal.hpp"

namespace brevant::engine::float_wallet {
namespace {

Bytes hex(std::string_view text) {
    return from_hex(text).value();
}

// Takes a transaction id in serialised byte order and returns it reversed, the way ids are
// displayed. Inputs hold that displayed order, and btc_serialize turns it back. The text must not
// exceed 64 hex digits, because the copy writes into a fixed 32-byte array.
Hash32 txid_shown(std::string_view serialised_hex) {
    Hash32 out{};
    const auto b = hex(serialised_hex);
    std::reverse_copy(b.begin(), b.end(), out.begin());
    return out;
}

// The native P2WPKH example published with the segwit signature digest.
BtcTx segwit_example() {
    BtcTx tx;
    tx.version = 1;
    tx.locktime = 0x11;
    // The members are transaction id, output index, sequence and value in satoshi. The value does
    // not appear in the serialised transaction, but the segwit digest commits to it, so a wrong
    // value makes the signature invalid.
    tx.inputs.push_back(
        {txid_shown("fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f"), 0,
         0xffffffeeu, 625000000});
    tx.inputs.push_back(
        {txid_shown("ef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a"), 1,
         0xffffffffu, 600000000});
    tx.outputs.push_back({112340000, hex("76a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac")});
    tx.outputs.push_back({223450000, hex("76a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac")});
    return tx;
}

TEST(BitcoinSending, SegwitDigestAndSignatureMatchThePublishedExample) {
    const auto key = hex("619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9");
    const auto pub = public_key(key, true).value();
    EXPECT_EQ(to_hex(pub), "025476c2e83188368da1ff3e292e7acafcdb3566bb0ad253f62fc70f07aeee6357");
    EXPECT_EQ(to_hex(p2wpkh_script(pub)), "00141d0f172a0ecb48aee1be1f2687d2963ae33f71a1");

    const auto tx = segwit_example();
    // Signs input 1. The script passed in is the P2PKH form around the same 20-byte hash as the
    // 0014 script above, as the segwit digest requires for P2WPKH.
    const auto digest = bip143_sighash(
        tx, 1, hex("76a9141d0f172a0ecb48aee1be1f2687d2963ae33f71a188ac"), kSighashAll);
    EXPECT_EQ(to_hex(digest), "c37af31116d1b27caf68aae9e3ac82f1477929014d5b917657d0eb49478cb670");
    // The nonce is derived from key and digest, so the signature is repeatable and can be compared
    // as text. Its last byte, 01, is the appended signature-hash type.
    const auto sig = btc_sign(key, digest, kSighashAll).value();
    EXPECT_EQ(
        to_hex(sig),
        "304402203609e17b84f6a7d30c80bfa610b5b4542f32a8a0d5447a12fb1366d7f01cc44a0220573a954c45"
        "18331561406f90300e8f3358f51928d43c212a8caed02de67eebee01");

    // The unsigned form is the example's transaction byte for byte.
    Bytes legacy = btc_serialize(tx, {});
    // Version takes bytes 0 to 3, so marker and flag are bytes 4 and 5. At the end, the 4 locktime
    // bytes follow one zero count for each of the two inputs, which is why the second erase stops
    // 4 bytes short.
    legacy.erase(legacy.begin() + 4, legacy.begin() + 6);  // no marker and flag
    legacy.erase(legacy.end() - 6, legacy.end() - 4);      // nor empty witness counts
    EXPECT_EQ(to_hex(legacy),
              "0100000002fff7f7881a8099afa6940d42d1e7f6362bec38171ea3edf433541db4e4ad969f0000000000"
              "eeffffffef51e1b804cc89d182d279655c3aa89e815b1b309fe287d9b2b55d57b90ec68a0100000000ff"
              "ffffff02202cb206000000001976a9148280b37df378db99f66f85c95a783a76ac7a6d5988ac9093510d"
              "000000001976a9143bde42dbee7e4dbe6a21b2d50ce2f0167faa815988ac11000000");
}

TEST(BitcoinSending, AddressesGiveTheirOutputScripts) {
    // The first two rows show that case does not affect a bech32 script. The third address holds
    // the same hash as they do but gets the longer legacy script, and the fourth is a script-hash
    // address.
    const std::pair<const char*, const char*> cases[] = {
        {"bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4",
         "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
        {"BC1QW508D6QEJXTDG4Y5R3ZARVARY0C5XW7KV8F3T4",
         "0014751e76e8199196d454941c45d1b3a323f1433bd6"},
        {"1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH",
         "76a914751e76e8199196d454941c45d1b3a323f1433bd688ac"},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy", "a914b472a266d0bd89c13706a4132ccfb16f7c3b9fcb87"},
    };
    for (const auto& [address, script] : cases)
        EXPECT_EQ(to_hex(btc_script_for_address(address).value()), script) << address;
    // A testnet prefix is refused even though the address is otherwise well formed; the next
    // address fails its checksum on the last letter.
    EXPECT_FALSE(btc_script_for_address("tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx"));
    EXPECT_FALSE(btc_script_for_address("1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMi"));
}

TEST(BitcoinSending, CoinSelectionCoversAmountAndFeeWithChangeAboveDust) {
    const Bytes to = hex("0014751e76e8199196d454941c45d1b3a323f1433bd6");
    const Bytes change = hex("00141d0f172a0ecb48aee1be1f2687d2963ae33f71a1");
    const std::vector<Utxo> utxos = {{txid_shown(std::string(64, 'a')), 0, 50000},
                                     {txid_shown(std::string(64, 'b')), 1, 200000},
                                     {txid_shown(std::string(64, 'c')), 2, 30000}};
    // Script lengths of the outputs, 22 bytes for P2WPKH, for a plan with change and one without.
    const std::vector<std::size_t> two{22, 22}, one{22};
    // Multiplying by 10 matches the rate of 10000 thousandths passed below: 141 virtual bytes cost
    // 1410 satoshi.
    const std::uint64_t fee_1in_2out = p2wpkh_vsize(1, two) * 10;
    EXPECT_EQ(p2wpkh_vsize(1, two), 141u);

    // 10 sat/vB. The largest output alone covers 100 000 and pays change back.
    auto plan = plan_btc_send(utxos, 100000, to, change, 10000).value();
    ASSERT_EQ(plan.tx.inputs.size(), 1u);
    EXPECT_EQ(plan.tx.inputs[0].value, 200000u);
    EXPECT_EQ(plan.fee, fee_1in_2out);
    // 200000 - 100000 - 1410 leaves 98590, well above dust, so it gets its own output.
    EXPECT_EQ(plan.change, 200000 - 100000 - fee_1in_2out);
    EXPECT_EQ(plan.tx.outputs.size(), 2u);

    // Two outputs needed.
    plan = plan_btc_send(utxos, 240000, to, change, 10000).value();
    // 240000 plus the fee is more than 200000, so the 50000 output is added, for 250000 in total.
    EXPECT_EQ(plan.tx.inputs.size(), 2u);
    EXPECT_EQ(plan.amount + plan.fee + plan.change, 250000u);

    // A rest below dust goes to the fee: no change output.
    const std::uint64_t fee_1in_1out = (p2wpkh_vsize(1, one) * 10000 + 999) / 1000;
    // Adding 999 before dividing rounds the fee up. The amount is chosen to leave exactly 100
    // satoshi, too little for an output of its own, so amount and fee together use up the whole
    // input.
    plan = plan_btc_send(utxos, 200000 - fee_1in_1out - 100, to, change, 10000).value();
    EXPECT_EQ(plan.tx.outputs.size(), 1u);
    EXPECT_EQ(plan.amount + plan.fee, 200000u);

    // Everything: all outputs, one output, no change.
    plan = plan_btc_send(utxos, std::nullopt, to, change, 10000).value();
    EXPECT_EQ(plan.tx.inputs.size(), 3u);
    EXPECT_EQ(plan.tx.outputs.size(), 1u);
    EXPECT_EQ(plan.amount + plan.fee, 280000u);

    // Asking for the full 280000 leaves nothing for the fee. The next two calls fail because 100
    // is too small to send and because there is nothing to spend.
    EXPECT_FALSE(plan_btc_send(utxos, 280000, to, change, 10000));
    EXPECT_FALSE(plan_btc_send(utxos, 100, to, change, 10000));
    EXPECT_FALSE(plan_btc_send({}, 1000, to, change, 10000));
}

TEST(BitcoinSending, SignedPlanCarriesOneWitnessPerInput) {
    const auto key = hex("619c335025c7f4012e556c2a58b2506e30b8511b53ade95ea316fd8c3286feb9");
    const auto own = p2wpkh_script(public_key(key, true).value());
    const std::vector<Utxo> utxos = {{txid_shown(std::string(64, 'a')), 0, 50000},
                                     {txid_shown(std::string(64, 'b')), 1, 60000}};
    // 100000 needs both outputs, 110000 together, so the signer has to produce two witnesses. The
    // rate is one satoshi per virtual byte.
    const auto plan = plan_btc_send(utxos, 100000, own, own, 1000).value();
    const auto raw = hex(sign_p2wpkh_plan(plan, key).value());
    // Marker 00 and flag 01 follow the 4-byte version and announce that witnesses are present.
    EXPECT_EQ(raw[4], 0x00);
    EXPECT_EQ(raw[5], 0x01);
    EXPECT_EQ(to_hex(std::span(raw).last(4)), "00000000");
    // Never more virtual bytes than the fee was figured on.
    const std::size_t outputs = plan.tx.outputs.size();
    // The fixed 10 bytes are version, two counts and locktime. An input takes 36 bytes of
    // outpoint, an empty script length and 4 of sequence, 41 in all; an output takes 8 of value, 1
    // of length and 22 of script, 31 in all.
    const std::size_t base = 10 + 41 * 2 + 31 * outputs;
    const std::vector<std::size_t> scripts(outputs, 22);
    // Base bytes weigh four and witness bytes one, and adding 3 rounds the division up. Signatures
    // vary slightly in length, so the real size may fall below the estimate but must not exceed
    // it, or the fee rate would drop below the one asked for.
    EXPECT_LE((base * 4 + (raw.size() - base) + 3) / 4, p2wpkh_vsize(2, scripts));
    EXPECT_EQ(btc_txid(plan.tx).size(), 64u);
}

TEST(EthereumSending, RlpEncodesIntegersStringsAndLists) {
    // Zero is encoded as an empty string, 80, not as a 00 byte. Values below 0x80 stand for
    // themselves; from 0x80 on, a prefix gives the length, so 1024 becomes 82 followed by 0400.
    EXPECT_EQ(to_hex(rlp_uint(0)), "80");
    EXPECT_EQ(to_hex(rlp_uint(0x7f)), "7f");
    EXPECT_EQ(to_hex(rlp_uint(0x80)), "8180");
    EXPECT_EQ(to_hex(rlp_uint(1024)), "820400");
    EXPECT_EQ(to_hex(rlp_list(std::vector<Bytes>{})), "c0");
    // 56 bytes is the first length past the short form, which ends at 55. Prefix b8 announces one
    // length byte, 38 is 56, and 61 is the first letter.
    const Bytes long_text(56, 'a');
    EXPECT_EQ(to_hex(rlp_bytes(long_text)).substr(0, 6), "b83861");
    // Both strings take 4 bytes with their prefix, so the list header is c0 + 8 = c8.
    EXPECT_EQ(
        to_hex(rlp_list(std::vector<Bytes>{rlp_bytes(hex("636174")), rlp_bytes(hex("646f67"))})),
        "c88363617483646f67");
}

TEST(EthereumSending, TypeTwoTransferMatchesThePublishedVector) {
    EthTransfer tx;
    tx.chain_id = 7822;
    tx.nonce = 819;
    tx.max_priority_fee = 75853;
    tx.max_fee = 121212;
    tx.gas = 35552;
    const auto to = hex("000000000000000000000000000000000000aaaa");
    std::copy(to.begin(), to.end(), tx.to.begin());
    tx.value = 43203529;
    const auto key = hex("8f2a55949038a9610f50fb23b5883af3b4ecb3c3bb792cbcefbd1542c692be63");
    const auto raw = eth_sign_transfer(tx, key).value();
    // The leading 02 is the transaction type and stands outside the RLP list. After the value come
    // 80 for no call data and c0 for an empty access list, then the signature.
    EXPECT_EQ(
        to_hex(raw),
        "02f870821e8e8203338301284d8301d97c828ae094000000000000000000000000000000000000aaaa8402"
        "933bc980c080a0d067f2167008c59219652f91cbf8788dbca5f771f6e91e2b7657e85b78b472e0a01d305a"
        "f9fe81fdba43f0dfcd400ed24dcace0a7e30d4e85701dcaaf484cd079e");
    // The hash covers the signed bytes including the type byte, so it must be taken from raw as it
    // is.
    EXPECT_EQ(eth_tx_hash(raw),
              "0xa3bf78ff247cad934aa5fb13e05f11e59c93511523ff8a622e59c3a34700e5c8");
}

TEST(EthereumSending, QuantitiesParseWithinBounds) {
    EXPECT_EQ(parse_quantity("0x0").value(), Wei(0));
    EXPECT_EQ(wei_digits(parse_quantity("0xde0b6b3a7640000").value()), "1000000000000000000");
    // A prefix without digits, digits without a prefix and non-hex letters are refused. The last
    // case has 33 digits, or 132 bits, and is out of range.
    EXPECT_FALSE(parse_quantity("0x"));
    EXPECT_FALSE(parse_quantity("12"));
    EXPECT_FALSE(parse_quantity("0xzz"));
    EXPECT_FALSE(parse_quantity("0x" + std::string(33, 'f')));
}

TEST(WithdrawalAmounts, DecimalTextBecomesBaseUnitsExactly) {
    struct Case {
        const char* text;
        int decimals;
        std::optional<std::string> units;
    };
    // A digit beyond the chain's decimals is refused rather than rounded, as with the
    // tenth-decimal-style input 1.234567891, but surplus zeros are fine. Exponents are applied
    // exactly, and a huge one is refused.
    const Case cases[] = {
        {"0.1", 8, "10000000"},
        {"1E-1", 8, "10000000"},
        {"3.3E-1", 6, "330000"},
        {"25", 18, "25000000000000000000"},
        {"1.23456789", 8, "123456789"},
        {"1.234567891", 8, std::nullopt},
        {"1.2345678900", 8, "123456789"},
        {"0.000", 8, "0"},
        {"-1", 8, std::nullopt},
        {"1e", 8, std::nullopt},
        {"abc", 8, std::nullopt},
        {"1e999", 8, std::nullopt},
        {"", 8, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto units = decimal_to_units(c.text, c.decimals);
        // Maps a refusal to nullopt, so good and bad rows go through one comparison.
        EXPECT_EQ(units ? std::optional(wei_digits(*units)) : std::nullopt, c.units) << c.text;
    }
    EXPECT_EQ(units_text(1481, 8), "0.00001481");
    EXPECT_EQ(units_text(441000000000000, 18), "0.000441");
}

TEST(WithdrawalAmounts, DollarValuesRoundUpToTheCent) {
    EXPECT_EQ(cents_text(usd_cents(1000000, 8, "50000").value()), "500.00");
    // 1 satoshi at 50 000 is 0.05 cents: counted as a whole cent against the cap.
    EXPECT_EQ(cents_text(usd_cents(1, 8, "50000").value()), "0.01");
    // 0.1 ether at 2000.123456789 is 200.0123..., which rounds up to 200.02. An exact zero,
    // checked next, stays at 0.00.
    EXPECT_EQ(cents_text(usd_cents(Wei(100000000000000000ull), 18, "2000.123456789").value()),
              "200.02");
    EXPECT_EQ(cents_text(usd_cents(0, 8, "50000").value()), "0.00");
    EXPECT_FALSE(usd_cents(1, 8, "not a price"));
}

TEST(WithdrawalAmounts, FeeRateIsTheTwoBlockEstimateInThousandths) {
    // Keys are confirmation targets in blocks. 10.5 becomes 10500 thousandths, and the faster
    // one-block rate is ignored.
    EXPECT_EQ(esplora_fee_rate(R"({"1": 30.0, "2": 10.5, "6": 4})").value(), 10500u);
    // Without a two-block entry the next longer target is used. The reverse does not hold: a lone
    // "1" is refused below, as is an implausibly high rate.
    EXPECT_EQ(esplora_fee_rate(R"({"1": 30.0, "3": 7.25})").value(), 7250u);
    // Never below one satoshi per virtual byte.
    EXPECT_EQ(esplora_fee_rate(R"({"2": 0.2})").value(), 1000u);
    EXPECT_FALSE(esplora_fee_rate(R"({"2": 90000})"));
    EXPECT_FALSE(esplora_fee_rate(R"({"1": 3})"));
    EXPECT_FALSE(esplora_fee_rate("[]"));
}

}  // namespace
}  // namespace brevant::engine::float_wallet
