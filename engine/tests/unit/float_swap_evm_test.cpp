/*
 * Checks the call data for token approvals and allowance queries byte by byte. Both calls have the
 * same layout, a 4-byte selector followed by two 32-byte arguments, 68 bytes in all. Selectors are
 * compared with the hash of the function signature, and arguments with their padded hex.
 */
#include <gtest/gtest.h>

#include <string>

#include "float/encoding.hpp"
#include "float/hashes.hpp"
#include "float/swap_evm.hpp"

namespace brevant::engine::float_wallet {
namespace {

EvmAddress address(std::string_view text) {
    return evm_address(text).value();
}

TEST(TokenApproval, ApproveCallIsTheSelectorSpenderAndExactAmount) {
    const auto call =
        token_approve_call(address("0x6131B5fae19EA4f9D964eAc0408E4408b66337b5"), Wei(100'000'000));
    // The selector is the first 4 bytes of this hash. The signature text must have no spaces or
    // parameter names, or the hash changes.
    const auto selector = keccak256(bytes_of("approve(address,uint256)"));
    ASSERT_EQ(call.size(), 4u + 64u);
    EXPECT_EQ(to_hex(std::span(call).first(4)), "095ea7b3");
    EXPECT_TRUE(std::equal(call.begin(), call.begin() + 4, selector.begin()));
    // The spender's 20 bytes are padded on the left to 32, and 100000000 is 0x5f5e100 in the
    // second word.
    EXPECT_EQ(to_hex(std::span(call).subspan(4)),
              "0000000000000000000000006131b5fae19ea4f9d964eac0408e4408b66337b5"
              "0000000000000000000000000000000000000000000000000000000005f5e100");
}

TEST(TokenApproval, ApproveCarriesAmountsBeyondSixtyFourBits) {
    const Wei big = Wei(1) << 100;
    const auto call = token_approve_call(EvmAddress{}, big);
    // Offset 36 skips the selector and the spender. Bit 100 appears as a 1 followed by 25 zero
    // digits, so a cut to 64 bits would show as zero.
    EXPECT_EQ(to_hex(std::span(call).subspan(36)),
              "0000000000000000000000000000000000000010000000000000000000000000");
}

TEST(TokenApproval, AllowanceQueryNamesOwnerThenSpender) {
    const auto call = token_allowance_call(address("0x" + std::string(40, '1')),
                                           address("0x" + std::string(40, '2')));
    const auto selector = keccak256(bytes_of("allowance(address,address)"));
    ASSERT_EQ(call.size(), 4u + 64u);
    EXPECT_TRUE(std::equal(call.begin(), call.begin() + 4, selector.begin()));
    // Different digits for owner and spender make a swapped order visible.
    EXPECT_EQ(to_hex(std::span(call).subspan(4, 32)), std::string(24, '0') + std::string(40, '1'));
    EXPECT_EQ(to_hex(std::span(call).subspan(36, 32)), std::string(24, '0') + std::string(40, '2'));
}

}  // namespace
}  // namespace brevant::engine::float_wallet
