/*
 * Checks the swap code on fixed inputs, with no network call: the Bitcoin memo output and send
 * plan, the choice of venue, unit conversion, memo reading, the quote guards, and the JSON answers
 * of the venues and of Esplora. In the code under test a venue's answer is parsed into a
 * VenueQuote, judge_quote weighs it against a QuoteCheck, and an accepted swap goes out as a
 * Bitcoin plan or an Ethereum call. The guard tests start from one acceptable pair, btc_to_eth and
 * venue_answer, and alter single fields. Expected values are worked out by hand, so a change in
 * rounding, units or byte layout shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "float/btc_tx.hpp"
#include "float/encoding.hpp"
#include "float/kyberswap.hpp"
#include "float/swap_evm.hpp"
#include "float/swap_quote.hpp"
#include "float/swap_status.hpp"
#include "float/thorchain.hpp"

namespace brevant::engine::float_wallet {
namespace {

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(SwapMemoOutput, OpReturnPushesTheMemoWithItsSize) {
    struct Case {
        std::size_t size;
        std::string prefix;  // hexadecimal
    };
    // Up to 75 bytes the length byte is itself the push opcode, so 75 gives 6a4b. From 76 on that
    // byte would be read as another opcode, so 4c (OP_PUSHDATA1) comes first and the length
    // follows: 76 gives 6a4c4c and 80 gives 6a4c50.
    for (const Case& c : {Case{0, "6a00"}, Case{1, "6a01"}, Case{75, "6a4b"}, Case{76, "6a4c4c"},
                          Case{80, "6a4c50"}}) {
        const std::string memo(c.size, 'm');
        const auto script = op_return_script(bytes_of(memo));
        ASSERT_TRUE(script) << c.size;
        EXPECT_EQ(to_hex(*script), c.prefix + to_hex(bytes_of(memo))) << c.size;
    }
    // 80 bytes is the longest memo accepted. One byte more is refused rather than cut, since a
    // shortened memo would carry other instructions.
    EXPECT_FALSE(op_return_script(bytes_of(std::string(81, 'm'))));
    // A real swap memo, as it goes on the chain.
    EXPECT_EQ(to_hex(*op_return_script(bytes_of("=:ETH.ETH:0xabc:1"))),
              "6a113d3a4554482e4554483a3078616263"
              "3a31");
}

TEST(SwapMemoOutput, PlanPaysTheVaultThenTheMemoThenTheChange) {
    const Bytes vault =
        btc_script_for_address("bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4").value();
    // The change goes back to the same script as the payment, so the outputs below can be told
    // apart only by their position and value.
    const Bytes own = vault;
    const Bytes memo = op_return_script(bytes_of("=:e:0x1:0")).value();
    Utxo big{};
    big.value = 2'000'000;
    const BtcOutput memo_out{0, memo};
    // The fee rate of 10'000 is per 1000 virtual bytes, which is why the fee is compared with the
    // size times 10. The memo output is handed over separately and must land between payment and
    // change.
    auto plan = plan_btc_send({big}, 1'000'000, vault, own, 10'000,
                              std::span<const BtcOutput>(&memo_out, 1));
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->tx.outputs.size(), 3u);
    EXPECT_EQ(plan->tx.outputs[0].value, 1'000'000u);
    EXPECT_EQ(plan->tx.outputs[1].script, memo);
    EXPECT_EQ(plan->tx.outputs[1].value, 0u);
    // All three output scripts count towards the size. If the memo were left out of the estimate,
    // the fee would be too low for the transaction that is really sent.
    const std::vector<std::size_t> sizes{vault.size(), memo.size(), own.size()};
    EXPECT_EQ(plan->fee, p2wpkh_vsize(1, sizes) * 10);
    // Nothing may be lost: the input of 2'000'000 equals payment plus fee plus change, and the
    // memo output carries zero.
    EXPECT_EQ(plan->tx.outputs[2].value, 2'000'000u - 1'000'000u - plan->fee);
}

TEST(SwapPairs, VenueFollowsTheChainsAndTheStablecoinRule) {
    struct Case {
        const char* from;
        const char* to;
        int venue;  // 0: refused
    };
    // Pairs with BTC on one side go to Thorchain. Pairs within Ethereum go to KyberSwap when one
    // side is a stablecoin, so PAXG to USDC passes and PAXG to ETH does not. The other refusals
    // are BTC to AVA, a coin against itself, and the coins TRX and DOGE.
    for (const Case& c :
         {Case{"BTC", "ETH", kVenueThorchain}, Case{"USDC", "BTC", kVenueThorchain},
          Case{"ETH", "USDT", kVenueKyberSwap}, Case{"PAXG", "USDC", kVenueKyberSwap},
          Case{"USDT", "AVA", kVenueKyberSwap}, Case{"PAXG", "ETH", 0}, Case{"BTC", "AVA", 0},
          Case{"BTC", "BTC", 0}, Case{"TRX", "BTC", 0}, Case{"DOGE", "BTC", 0}}) {
        // A refusal is turned into 0 for the comparison, so the table can hold venues and refusals
        // in one column. This works as long as no venue constant is 0.
        auto venue = venue_for_pair(c.from, c.to);
        EXPECT_EQ(venue ? *venue : 0, c.venue) << c.from << " → " << c.to;
    }
    EXPECT_EQ(venue_for_pair("PAXG", "ETH").error(), "PAXG pairs only with USDC or USDT.");
}

TEST(SwapPairs, ThorchainUnitsAreHundredMillionths) {
    // Thorchain counts with 8 decimals whatever the coin uses. 1.5 ETH loses ten digits, 1.5e18 /
    // 1e10 = 150000000, while 2.5 USDC with its 6 decimals gains two.
    EXPECT_EQ(wei_digits(to_thorchain_units(Wei(1'500'000'000'000'000'000ull), 18)), "150000000");
    EXPECT_EQ(wei_digits(to_thorchain_units(Wei(2'500'000), 6)), "250000000");
    EXPECT_EQ(wei_digits(from_thorchain_units(Wei(150000000), 18)), "1500000000000000000");
    // Going back to 6 decimals divides by 100 and drops the rest: 250000099 becomes 2500000, not
    // 2500001. Rounding down keeps the result from exceeding what the venue stated.
    EXPECT_EQ(wei_digits(from_thorchain_units(Wei(250000099), 6)), "2500000");
}

TEST(SwapMemo, DestinationAndLimitAreRead) {
    // The destination ends at the slash, where the refund address begins. The limit may be in
    // exponent form, so 123e4 reads as 1230000, and the streaming part /3/0 after it is not part
    // of the number.
    auto m = parse_swap_memo("=:ETH.ETH:0xAbC/bc1qrefund:123e4/3/0:t:30");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->destination, "0xAbC");
    EXPECT_EQ(wei_digits(*m->limit_e8), "1230000");
    m = parse_swap_memo("SWAP:BTC.BTC:bc1qdest");
    ASSERT_TRUE(m);
    // A memo without a limit is still a swap, and the missing limit stays empty instead of
    // becoming 0.
    EXPECT_FALSE(m->limit_e8);
    // A memo that starts with + is no swap, and a swap memo without a destination cannot be
    // checked against the user's address, so both are refused.
    EXPECT_FALSE(parse_swap_memo("+:BTC.BTC:bc1q"));
    EXPECT_FALSE(parse_swap_memo("=:ETH.ETH"));
}

const std::string kOwnEth = "0x9858EfFD232B4033E47d90003D41EC34EcaEda94";

QuoteCheck btc_to_eth() {
    // The values are positional, so a new field in the middle of QuoteCheck would shift those
    // after it. In order: 10'000'000 is 0.1 BTC, 400 is the slippage in bps, then come the own
    // address and the two dollar prices, 300 is the highest cost allowed in bps, 1'000 is the
    // current time and true means the source chain can pay.
    QuoteCheck c{*swap_coin("BTC"),    *swap_coin("ETH"),   10'000'000, 400,   kOwnEth,
                 std::string("50000"), std::string("2000"), 300,        1'000, true};
    return c;
}

// A quote that passes each guard when judged with btc_to_eth: it expires at 2'000 against a clock
// of 1'000, and its minimum of 100'000 lies far below the amount of 10'000'000.
VenueQuote venue_answer() {
    VenueQuote v;
    v.venue = kVenueThorchain;
    // 0.1 BTC ($5000) for 2.45 ETH ($4900): 200 bps against mid.
    v.expected_out = Wei(2'450'000'000'000'000'000ull);
    v.min_out = Wei(2'350'000'000'000'000'000ull);
    v.min_in = 100'000;
    // This is kOwnEth in lower case. The quote must still be accepted, so the comparison of payout
    // addresses has to ignore the checksum capitals.
    v.payout_to = "0x9858effd232b4033e47d90003d41ec34ecaeda94";
    v.expiry_unix = 2'000;
    return v;
}

TEST(SwapGuards, AnAcceptableQuoteIsAllowedWithItsCostAgainstMid) {
    const auto j = judge_quote(btc_to_eth(), venue_answer());
    EXPECT_TRUE(j.allowed) << j.reject_reason;
    EXPECT_EQ(*j.expected_out_usd, "4900.00");
    EXPECT_EQ(*j.cost_usd, "100.00");
    // The cost is taken relative to what is paid in: $100 of $5000 is 2 percent, or 200 bps, which
    // stays under the limit of 300.
    EXPECT_EQ(*j.cost_bps, 200);
    // The venue's own limit wins over the slippage. 400 bps off 2.45 ETH would give 2.352 ETH, but
    // the venue's 2.35 ETH is reported.
    EXPECT_EQ(wei_digits(j.min_out), "2350000000000000000");
}

TEST(SwapGuards, EachGuardRefusesWithItsReason) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a single field, so a refusal can be traced to one guard.
        void (*spoil)(QuoteCheck&, VenueQuote&);
        const char* reason_start;
    };
    // Several cases sit right at the edge. A quote is expired once the clock equals its expiry,
    // 2'000 against 2'000; 99'999 is one unit under the minimum; and a limit of 150 bps is below
    // the 200 bps that the untouched quote costs.
    const Case cases[] = {
        {"source chain not payable", [](QuoteCheck& c, VenueQuote&) { c.can_execute = false; },
         "Swaps paid from BTC are not available"},
        {"expired", [](QuoteCheck& c, VenueQuote&) { c.now_unix = 2'000; },
         "The venue's quote has already expired"},
        {"another payout address",
         [](QuoteCheck&, VenueQuote& v) {
             v.payout_to = "0x0000000000000000000000000000000000000001";
         },
         "The venue's quote pays out to another address"},
        {"below the minimum", [](QuoteCheck& c, VenueQuote&) { c.amount_in = 99'999; },
         "The amount is below the venue's recommended minimum of 0.001 BTC"},
        {"no price", [](QuoteCheck& c, VenueQuote&) { c.to_price.reset(); },
         "No dollar price of ETH is known"},
        {"too costly", [](QuoteCheck& c, VenueQuote&) { c.max_cost_bps = 150; },
         "The swap would cost 200 bps against mid prices, more than the 150 bps allowed."},
        {"nothing out", [](QuoteCheck&, VenueQuote& v) { v.expected_out = 0; },
         "The venue offers nothing"},
    };
    for (const auto& c : cases) {
        // Both inputs are built anew for each case, so one case's change cannot leak into the
        // next.
        auto check = btc_to_eth();
        auto venue = venue_answer();
        c.spoil(check, venue);
        const auto j = judge_quote(check, venue);
        EXPECT_FALSE(j.allowed) << c.name;
        // The start of the text is compared, which leaves the rest of the sentence free while
        // still proving that the intended guard spoke.
        EXPECT_TRUE(j.reject_reason.starts_with(c.reason_start))
            << c.name << ": " << j.reject_reason;
    }
}

TEST(SwapGuards, BetterThanMidIsANegativeCostAndStablecoinsPriceAtOne) {
    auto check = btc_to_eth();
    check.to = *swap_coin("USDC");
    // With no market price given, USDC is still priced at one dollar. ETH has no such fallback, as
    // the last check of this test shows.
    check.to_price = swap_price("USDC", std::nullopt);
    check.own_destination = kOwnEth;
    auto venue = venue_answer();
    venue.expected_out = 5'010'000'000;  // 5010 USDC for $5000
    venue.min_out.reset();
    const auto j = judge_quote(check, venue);
    EXPECT_TRUE(j.allowed) << j.reject_reason;
    EXPECT_EQ(*j.cost_usd, "-10.00");
    // $5000 in and $5010 out is a cost of -$10, and -10 / 5000 is -20 bps. A gain must pass the
    // cost limit and keep its sign. The least accepted is then 5010 less 4 percent, or 4809.6
    // USDC.
    EXPECT_EQ(*j.cost_bps, -20);
    // Without the venue's limit the slippage sets the least accepted.
    EXPECT_EQ(wei_digits(j.min_out), "4809600000");
    EXPECT_FALSE(swap_price("ETH", std::nullopt));
}

TEST(ThorchainAnswers, QuoteReadsIntoTheCoinsUnits) {
    const auto q = parse_thorchain_quote(
        R"({"inbound_address":"bc1qvault","memo":"=:ETH.ETH:0xDest:240000000/1/0",
            "expected_amount_out":"245000000","fees":{"asset":"ETH.ETH","total_bps":85},
            "recommended_min_amount_in":"15000","dust_threshold":"10000","expiry":1700000900,
            "total_swap_seconds":1200,"notes":"First output should be to inbound_address"})",
        *swap_coin("BTC"), *swap_coin("ETH"));
    ASSERT_TRUE(q) << q.error();
    // Amounts arrive with 8 decimals and are stored in the coin's own units, so 245000000 becomes
    // 2.45e18 wei. BTC has 8 decimals itself, so the minimum of 15000 stays as it is.
    EXPECT_EQ(wei_digits(q->expected_out), "2450000000000000000");
    // The answer has no field for the least output. It is taken from the limit inside the memo,
    // 240000000, as is the payout address, because the memo is what binds the venue.
    EXPECT_EQ(wei_digits(*q->min_out), "2400000000000000000");
    EXPECT_EQ(wei_digits(*q->min_in), "15000");
    EXPECT_EQ(*q->fee_bps, 85);
    EXPECT_EQ(q->payout_to, "0xDest");
    EXPECT_EQ(q->expiry_unix, 1700000900);
    EXPECT_EQ(q->seconds, 1200);
    EXPECT_EQ(q->warnings.size(), 1u);
    // Refused are an answer that is no object, one that reports an error, one without an expected
    // amount, and one whose memo cannot be read.
    for (const char* bad :
         {"[]", R"({"error":"not enough asset to pay for fees"})",
          R"({"inbound_address":"bc1q","memo":"=:ETH.ETH:0x1"})",
          R"({"inbound_address":"bc1q","memo":"nonsense","expected_amount_out":"1"})"})
        EXPECT_FALSE(parse_thorchain_quote(bad, *swap_coin("BTC"), *swap_coin("ETH"))) << bad;
}

TEST(ThorchainAnswers, TxStatusMapsToTheSwapStates) {
    struct Case {
        const char* answer;
        int status;
        const char* out;  // "" when none
    };
    // The stages alone do not decide the result. A pending swap counts as streaming only when a
    // streaming block is there, and a finalised swap is told apart by its outgoing transactions:
    // an OUT memo means done, a REFUND memo means refunded, and no outgoing transaction means
    // failed.
    const Case cases[] = {
        {R"({"stages":{"inbound_observed":{"completed":false}}})", kSwapPending, ""},
        {R"({"stages":{"inbound_observed":{"completed":true},
                       "swap_status":{"pending":true,"streaming":{"interval":1,"quantity":5,"count":2}}}})",
         kSwapStreaming, ""},
        {R"({"stages":{"inbound_observed":{"completed":true},"swap_status":{"pending":true}}})",
         kSwapPending, ""},
        {R"({"out_txs":[{"memo":"OUT:ABC","coins":[{"asset":"ETH.ETH","amount":"244000000"}]}],
            "stages":{"inbound_observed":{"completed":true},"swap_finalised":{"completed":true},
                      "outbound_signed":{"completed":true}}})",
         kSwapDone, "244000000"},
        {R"({"out_txs":[{"memo":"REFUND:ABC","coins":[{"asset":"BTC.BTC","amount":"9990000"}]}],
            "stages":{"inbound_observed":{"completed":true},"swap_finalised":{"completed":true}}})",
         kSwapRefunded, "9990000"},
        {R"({"planned_out_txs":[],"out_txs":[],
            "stages":{"inbound_observed":{"completed":true},"swap_finalised":{"completed":true}}})",
         kSwapFailed, ""},
    };
    for (const auto& c : cases) {
        auto p = parse_thorchain_status(c.answer);
        ASSERT_TRUE(p) << c.answer;
        EXPECT_EQ(p->status, c.status) << c.answer;
        // An absent amount is compared as an empty text, so a case without output also proves that
        // no amount was made up.
        EXPECT_EQ(p->out_e8 ? wei_digits(*p->out_e8) : "", c.out) << c.answer;
    }
    // An answer without stages says nothing about progress and is refused, not taken as pending.
    EXPECT_FALSE(parse_thorchain_status(R"({"tx":{}})"));
}

TEST(KyberSwapAnswers, RouteGivesTheOutputInBaseUnits) {
    auto q = parse_kyberswap_route(
        R"({"code":0,"message":"successfully","data":{"routeSummary":{"amountIn":"1000000000000000000",
            "amountOut":"1998500000","gasUsd":"1.2"},"routerAddress":"0x6131B5fae19EA4f9D964eAc0408E4408b66337b5"}})");
    ASSERT_TRUE(q) << q.error();
    EXPECT_EQ(q->venue, kVenueKyberSwap);
    // KyberSwap already counts in the smallest unit of the output coin, so the number passes
    // through unscaled, unlike Thorchain's amounts.
    EXPECT_EQ(wei_digits(q->expected_out), "1998500000");
    EXPECT_EQ(q->router, "0x6131B5fae19EA4f9D964eAc0408E4408b66337b5");
    auto refused = parse_kyberswap_route(R"({"code":4008,"message":"route not found"})");
    ASSERT_FALSE(refused);
    // A code other than 0 is a refusal, and the venue's own message is handed on as the error.
    EXPECT_EQ(refused.error(), "route not found");
    EXPECT_FALSE(parse_kyberswap_route(R"({"code":0,"data":{"routeSummary":{"amountOut":"1x"}}})"));
}

TEST(RouterDeposit, CallCarriesVaultAmountMemoAndExpiryInAbiLayout) {
    const auto vault = evm_address("0x1111111111111111111111111111111111111111").value();
    // The empty EvmAddress is the zero address in the asset argument, and the amount is 0.01 ETH
    // in wei.
    const auto call = thorchain_deposit_call(vault, EvmAddress{}, Wei(10'000'000'000'000'000ull),
                                             "=:BTC.BTC:bc1qdest", 1'700'000'900);
    const std::string hex = to_hex(call);
    // The router's published selector of depositWithExpiry(address,address,uint256,string,uint256).
    EXPECT_EQ(hex.substr(0, 8), "44bc937b");
    // Four selector bytes are followed by seven words: five for the arguments, one for the memo's
    // length and one for the memo itself, whose 18 bytes fit into a single word.
    ASSERT_EQ(call.size(), 4u + 7 * 32);
    // Works on the hexadecimal text: 8 digits of selector are skipped and each 32-byte word takes
    // 64 digits.
    auto word = [&](int i) { return hex.substr(8 + 64 * i, 64); };
    EXPECT_EQ(word(0), std::string(24, '0') + std::string(40, '1'));
    EXPECT_EQ(word(1), std::string(64, '0'));
    EXPECT_EQ(word(2), std::string(48, '0') + "002386f26fc10000");
    // A string is passed by its offset. 0xa0 is 160, the size of the five argument words, so it
    // points at word 5, which holds the length 0x12 = 18. The memo is then filled up with 14 zero
    // bytes on the right.
    EXPECT_EQ(word(3), std::string(62, '0') + "a0");
    EXPECT_EQ(word(4), std::string(56, '0') + "6553f484");
    EXPECT_EQ(word(5), std::string(62, '0') + "12");
    EXPECT_EQ(word(6), to_hex(bytes_of("=:BTC.BTC:bc1qdest")) + std::string(28, '0'));
    EXPECT_FALSE(evm_address("0x12"));
    EXPECT_FALSE(evm_address("1111111111111111111111111111111111111111"));
}

TEST(KyberSwapAnswers, BuiltCallGivesRouterValueAndData) {
    auto call = parse_kyberswap_build(
        R"({"code":0,"data":{"amountOut":"1990000000","data":"0xe21fd0e9ab",
            "routerAddress":"0x6131B5fae19EA4f9D964eAc0408E4408b66337b5","transactionValue":"1000"}})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(to_hex(call->data), "e21fd0e9ab");
    EXPECT_EQ(wei_digits(call->value), "1000");
    EXPECT_EQ(wei_digits(call->amount_out), "1990000000");
    // Refused are an error code, call data without the 0x prefix alongside a router address that
    // is too short, and an answer with no router address.
    for (
        const char* bad :
        {R"({"code":4222,"message":"quoted amount is smaller than estimated"})",
         R"({"code":0,"data":{"amountOut":"1","data":"e21f","routerAddress":"0x1","transactionValue":"0"}})",
         R"({"code":0,"data":{"amountOut":"1","data":"0xe21fd0e9","transactionValue":"0"}})"})
        EXPECT_FALSE(parse_kyberswap_build(bad)) << bad;
}

TEST(EsploraOutputs, OnlyConfirmedOutputsAreListed) {
    // The transaction ids are spliced in because they must be 64 hexadecimal digits to be
    // accepted. The second output differs in being unconfirmed and must be left out without an
    // error.
    auto list =
        esplora_confirmed_utxos(R"([{"txid":")" + std::string(64, 'a') +
                                    R"(","vout":1,"value":1000,"status":{"confirmed":true}},
            {"txid":")" + std::string(64, 'b') +
                                    R"(","vout":0,"value":5,"status":{"confirmed":false}}])",
                                10);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].value, 1000u);
    EXPECT_EQ((*list)[0].vout, 1u);
    // A malformed entry fails the whole list instead of being skipped, so a damaged answer is not
    // mistaken for a smaller balance.
    EXPECT_FALSE(esplora_confirmed_utxos(
        R"([{"txid":"zz","vout":0,"value":1,"status":{"confirmed":true}}])", 10));
    EXPECT_FALSE(esplora_confirmed_utxos(R"([{"txid":"zz","vout":0}])", 10));
    EXPECT_FALSE(esplora_confirmed_utxos("{}", 10));
}

}  // namespace
}  // namespace brevant::engine::float_wallet
