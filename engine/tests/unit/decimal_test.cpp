/*
 * Checks exact decimal arithmetic, then currency conversion and percentage shares built on it.
 * Results are compared as printed text, so one wrong digit or a leftover trailing zero fails.
 * Later tests dereference parsed values directly and so rely on parsing to work.
 */
#include "wallets/decimal.hpp"

#include <gtest/gtest.h>

#include "wallets/valuation.hpp"

namespace brevant::engine::wallets {
namespace {

TEST(Decimal, ParsesAndPrintsPlainDecimalText) {
    struct Case {
        const char* in;
        const char* text;
    };
    for (const auto& c : {Case{"12", "12"}, Case{" -0.50 ", "-0.5"}, Case{"+3.", "3"},
                          Case{".25", "0.25"}, Case{"0.000", "0"}, Case{"-0", "0"}}) {
        auto d = Decimal::parse(c.in);
        ASSERT_TRUE(d) << c.in;
        EXPECT_EQ(d->text(), c.text) << c.in;
    }
    for (const char* bad : {"", ".", "1.2.3", "1e5", "abc", "--1", "1 2"})
        EXPECT_FALSE(Decimal::parse(bad)) << bad;
}

TEST(Decimal, SumsAndProductsAreExactAndRoundingIsHalfAwayFromZero) {
    const auto a = *Decimal::parse("0.1");
    const auto b = *Decimal::parse("0.2");
    EXPECT_EQ((a + b).text(), "0.3");
    EXPECT_EQ((*Decimal::parse("1.15") * *Decimal::parse("0.2")).text(), "0.23");
    // 2.345 lies exactly between 2.34 and 2.35; the tie moves away from zero, so the negative twin
    // gives -2.35.
    EXPECT_EQ(Decimal::parse("2.345")->fixed(2), "2.35");
    EXPECT_EQ(Decimal::parse("-2.345")->fixed(2), "-2.35");
    EXPECT_EQ(Decimal::parse("2.344")->fixed(2), "2.34");
    EXPECT_EQ(Decimal::from_int(1).divided(Decimal::from_int(3), 4)->text(), "0.3333");
    EXPECT_FALSE(Decimal::from_int(1).divided(Decimal(), 2));
    EXPECT_EQ(Decimal::from_double(0.1)->text(), "0.1");
}

TEST(Valuation, ConvertsThroughDirectOrInverseRates) {
    // EUR uses the mean of its two prices, 10 * (1.1 + 1.2) / 2 = 11.5. CHF has just the USD to
    // CHF rate with one price, so it divides: 10 / 0.8 = 12.5. A zero rate counts as no rate.
    const std::vector<Rate> rates{
        {"EUR", "USD", Decimal::parse("1.1"), Decimal::parse("1.2")},
        {"USD", "CHF", Decimal::parse("0.8"), std::nullopt},
        {"XAU", "USD", Decimal::parse("0"), Decimal::parse("0")},
    };
    const auto ten = Decimal::from_int(10);
    EXPECT_EQ(to_reporting(ten, "usd", rates)->text(), "10");
    EXPECT_EQ(to_reporting(ten, "EUR", rates)->text(), "11.5");
    EXPECT_EQ(to_reporting(ten, "CHF", rates)->text(), "12.5");
    EXPECT_FALSE(to_reporting(ten, "XAU", rates));
    EXPECT_FALSE(to_reporting(ten, "GBP", rates));
    EXPECT_EQ(share_percent(Decimal::from_int(1), Decimal::from_int(3)).text(), "33.33");
    EXPECT_EQ(share_percent(Decimal::from_int(1), Decimal()).text(), "0");
}

}  // namespace
}  // namespace brevant::engine::wallets
