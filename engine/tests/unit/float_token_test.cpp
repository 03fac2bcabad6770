/*
 * Compares the token calls and Tron transactions with bytes that are known from elsewhere: Keccak
 * selectors, published contract addresses, a transfer taken from the Tron chain and protobuf
 * encodings worked out by hand. On the Tron side a TronTransfer is serialised by tron_raw_data,
 * and those exact bytes are then hashed for the id and wrapped with a signature by tron_sign. A
 * single changed byte would give another transaction, so most checks compare whole encodings. The
 * address helpers take bare hexadecimal text without a prefix.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "float/encoding.hpp"
#include "float/hashes.hpp"
#include "float/message_signature.hpp"
#include "float/token.hpp"
#include "float/tron_node.hpp"
#include "float/tron_tx.hpp"

namespace brevant::engine::float_wallet {
namespace {

// A typing error in a test's literal makes value() throw, so the test fails there and does not go
// on with wrong bytes.
Bytes hex(std::string_view text) {
    return from_hex(text).value();
}

// The text must be exactly 40 hexadecimal digits. The copy runs over the length of the input, not
// of the array, and a shorter text would leave zeros at the end.
Address20 address20(std::string_view text) {
    Address20 out{};
    const auto b = hex(text);
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

TEST(TokenCalls, SelectorsAreTheKeccakOfTheSignatures) {
    const auto transfer = keccak256(bytes_of("transfer(address,uint256)"));
    const auto balance = keccak256(bytes_of("balanceOf(address)"));
    const auto to = address20("7e5f4552091a69125d5dfcb7b8c2659029395bdf");
    const auto call = token_transfer_call(to, Wei(1'500'000));
    ASSERT_EQ(call.size(), 4u + 64u);
    // The selector is the first four bytes of the hashed signature, so it is derived here instead
    // of being repeated as a constant.
    EXPECT_TRUE(std::equal(call.begin(), call.begin() + 4, transfer.begin()));
    // Both arguments fill a 32-byte word from the right: the address follows 12 zero bytes, and
    // 1'500'000 is 0x16e360.
    EXPECT_EQ(to_hex(std::span(call).subspan(4)),
              "0000000000000000000000007e5f4552091a69125d5dfcb7b8c2659029395bdf"
              "000000000000000000000000000000000000000000000000000000000016e360");
    const auto query = token_balance_call(to);
    EXPECT_TRUE(std::equal(query.begin(), query.begin() + 4, balance.begin()));
    EXPECT_EQ(query.size(), 36u);
}

TEST(TokenCalls, AnswerWordsParseWithinBounds) {
    // 48 zero digits cover the upper 192 bits, so each case only has to spell the last 16 digits
    // of the 64-digit word.
    const std::string zeros(48, '0');
    EXPECT_EQ(abi_uint_word("0x" + zeros + "00000000000f4240").value(), Wei(1'000'000));
    EXPECT_EQ(abi_uint_word(zeros + "0000000000000000").value(), Wei(0));
    EXPECT_FALSE(abi_uint_word("0x1"));                         // not one word
    // This is a full word with its top digit set, which does not fit the 128 bits kept, so it is
    // refused instead of being cut to 0.
    EXPECT_FALSE(abi_uint_word("0x1" + std::string(63, '0')));  // beyond 128 bits
    EXPECT_FALSE(abi_uint_word("0x" + zeros + "zz00000000000000"));
}

TEST(TokenCalls, ContractsAndDecimalsOfTheFloatCoins) {
    EXPECT_EQ(coin_decimals("USDC"), 6);
    EXPECT_EQ(coin_decimals("USDT"), 6);
    EXPECT_EQ(coin_decimals("PAXG"), 18);
    EXPECT_EQ(coin_decimals("AVA"), 18);
    EXPECT_EQ(coin_decimals("USDT-TRC20"), 6);
    EXPECT_EQ(coin_decimals("TRX"), 6);
    EXPECT_EQ(coin_decimals("ETH"), 18);
    EXPECT_FALSE(coin_decimals("DOGE"));
    // ETH has decimals but no contract, so a caller must handle the null pointer and send it as
    // the chain's own coin.
    EXPECT_EQ(find_token("ETH"), nullptr);
    // Every Ethereum contract is kept in its checksum form, and Tether's Tron contract is the
    // published one.
    for (const auto& t : float_tokens()) {
        // The capital-letter checksum applies to Ethereum addresses only; Tron contracts are
        // written in Base58.
        if (t.chain != Chain::Eth) continue;
        // eip55 takes the digits without 0x and returns them with it, hence the substr on one side
        // only.
        EXPECT_EQ(eip55(t.contract.substr(2)), t.contract) << t.coin;
    }
    EXPECT_EQ(to_hex(address_bytes(Chain::Tron, find_token("USDT-TRC20")->contract).value()),
              "a614f803b6fd780986a42c78ec9c7f77e6ded13c");
    EXPECT_FALSE(address_bytes(Chain::Tron, "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"));
    EXPECT_FALSE(address_bytes(Chain::Eth, "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"));
}

// A TRX transfer as a Tron node published it: the same fields give the same raw_data bytes.
TEST(TronSending, TransferMatchesThePublishedRawData) {
    TronTransfer tx;
    tx.owner = address20("608f8da72479edc7dd921e4c30bb7e7cddbe722e");
    tx.to = address20("e9d79cc47518930bc322d9bf7cddd260a0260a8d");
    tx.amount = 1000;
    tx.ref.number = 0x5e4b;
    // The expiration is written as the reference block's time plus kTronExpirationMs. Taking that
    // constant off here makes the sum come out at the published 1591089627000, whatever the
    // constant is.
    tx.ref.timestamp = 1591089627000 - kTronExpirationMs;
    tx.now_ms = 1591089567635;
    // The published block id is not given whole: only bytes 8 to 15 are used.
    std::copy_n(hex("47c9dc89341b300d").begin(), 8, tx.ref.id.begin() + 8);
    EXPECT_EQ(to_hex(tron_raw_data(tx)),
              "0a025e4b220847c9dc89341b300d40f8fed3a2a72e5a66080112620a2d747970652e676f6f676c6561"
              "7069732e636f6d2f70726f746f636f6c2e5472616e73666572436f6e747261637412310a1541608f8da7"
              "2479edc7dd921e4c30bb7e7cddbe722e121541e9d79cc47518930bc322d9bf7cddd260a0260a8d18e807"
              "7093afd0a2a72e");
}

TEST(TronSending, TokenTransferCarriesTheCallAndFeeLimitAndIsSignedOverItsId) {
    TronTransfer tx;
    tx.owner = address20("608f8da72479edc7dd921e4c30bb7e7cddbe722e");
    tx.to = address20("e9d79cc47518930bc322d9bf7cddd260a0260a8d");
    tx.amount = 2'500'000;
    // Setting a contract turns the transfer into a smart contract call: the recipient and amount
    // move into the call data, and the contract becomes the address called.
    tx.contract = address20("a614f803b6fd780986a42c78ec9c7f77e6ded13c");
    tx.fee_limit = 30'000'000;
    tx.ref.number = 1234567;
    tx.ref.timestamp = 1'700'000'000'000;
    tx.now_ms = 1'700'000'000'500;
    const auto raw = tron_raw_data(tx);
    const auto text = to_hex(raw);
    EXPECT_NE(text.find(to_hex(bytes_of("type.googleapis.com/protocol.TriggerSmartContract"))),
              std::string::npos);
    EXPECT_NE(text.find("41a614f803b6fd780986a42c78ec9c7f77e6ded13c"), std::string::npos);
    EXPECT_NE(text.find(to_hex(token_transfer_call(tx.to, 2'500'000))), std::string::npos);
    // fee_limit is field 18: tag 0x90 0x01, then 30 000 000 as a varint.
    EXPECT_TRUE(
        text.ends_with("9001"
                       "8087a70e"));

    // The key does not belong to the owner address above. tron_sign receives only the raw bytes
    // and a key, so matching the two is up to its caller.
    const auto key = hex("0000000000000000000000000000000000000000000000000000000000000001");
    const auto signed_tx = tron_sign(raw, key).value();
    Bytes expected_start;
    pb_bytes_field(expected_start, 1, raw);
    // The signed transaction is the raw data as field 1, then two bytes of header and the 65-byte
    // signature. The header is 0x12, which is field 2 with a length (2 * 8 + 2), followed by 65.
    ASSERT_EQ(signed_tx.size(), expected_start.size() + 2 + 65);
    EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), signed_tx.begin()));
    EXPECT_EQ(signed_tx[expected_start.size()], 0x12);
    EXPECT_EQ(signed_tx[expected_start.size() + 1], 65);
    const auto v = signed_tx.back();
    EXPECT_TRUE(v == 27 || v == 28);
    // The id covers the raw data alone, so it is known before signing and does not depend on the
    // signature.
    EXPECT_EQ(tron_txid(raw), sha256(raw));
}

TEST(TronSending, ChainParametersGiveThePrices) {
    // The last entry has a key but no value, and it must not spoil the reading of the others.
    auto answer = boost::json::parse(R"({"chainParameter":[
        {"key":"getMaintenanceTimeInterval","value":21600000},
        {"key":"getCreateAccountFee","value":100000},
        {"key":"getTransactionFee","value":1000},
        {"key":"getCreateNewAccountFeeInSystemContract","value":1000000},
        {"key":"getEnergyFee","value":420},
        {"key":"getAllowTvmFreeze"}]})");
    const auto prices = tron_prices(answer.as_object()).value();
    EXPECT_EQ(prices.energy, 420);
    EXPECT_EQ(prices.bandwidth, 1000);
    // Opening an account costs two fees together: 100'000 + 1'000'000.
    EXPECT_EQ(prices.new_account, 1'100'000);
    // Without the needed entries there is no answer at all, so a fee is not worked out from a
    // price of zero.
    EXPECT_FALSE(tron_prices(boost::json::parse(R"({"chainParameter":[]})").as_object()));
    EXPECT_FALSE(tron_prices(boost::json::object{}));
}

TEST(TronSending, VarintsAndDefaultsFollowProtobuf) {
    Bytes out;
    pb_varint(out, 300);
    // 300 is split into groups of seven bits, lowest first: 44 with the continuation bit is 0xac,
    // then 2. In the same way the tag of field 18, 18 * 8 = 144, needs two bytes below, 90 01.
    EXPECT_EQ(to_hex(out), "ac02");
    out.clear();
    pb_varint_field(out, 3, 0);  // a default value is left out
    EXPECT_TRUE(out.empty());
    pb_varint_field(out, 18, 1);
    EXPECT_EQ(to_hex(out), "900101");
}

}  // namespace
}  // namespace brevant::engine::float_wallet
