/*
 * Tests the generator's exactness and determinism and the catalogue's contents. A parameterised
 * suite splits random parents at the Day, Hour and Minute levels. It checks that the children
 * rebuild the parent's open, close, high, low and volume, with no gaps between children. Other
 * tests check that days chain and stay in a band around the anchor, that equal seeds give equal
 * bars, and the symbol rule.
 */
#include "market/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "market/catalogue.h"

namespace qv::svc {
namespace {

class SplitInvariants : public ::testing::TestWithParam<Level> {};

// Whatever the level, a split must reproduce its parent exactly: this is what makes every
// candle interval an exact aggregate of the minutes below it.
TEST_P(SplitInvariants, ChildrenReproduceTheirParent) {
    const Level level = GetParam();
    const Catalogue catalogue = Catalogue::standard();
    const PriceGenerator generator(7);
    // A fixed seed for mt19937_64 makes the 60 trials the same on every run.
    std::mt19937_64 random(42);
    std::vector<TickBar> children;
    for (int trial = 0; trial < 60; ++trial) {
        const Instrument& instrument = catalogue.all()[random() % catalogue.all().size()];
        // Indexes span -50,000 to 149,999, so negative indexes are covered too.
        const int64_t index = static_cast<int64_t>(random() % 200'000) - 50'000;
        // A day bar serves as the parent at every level, with its time moved to the unit's start;
        // its range and volume are day-sized even for a minute, and the split must still be exact.
        TickBar parent = generator.day(instrument, index / 30);
        parent.time_ms = index * level_ms(level);
        generator.split(instrument, level, index, parent, children);
        ASSERT_EQ(static_cast<int>(children.size()), children_of(level));
        EXPECT_EQ(children.front().open, parent.open);
        EXPECT_EQ(children.back().close, parent.close);
        // Tracking starts from the first child, so after the loop the widest child extremes are
        // compared with the parent's.
        int64_t high = children.front().high, low = children.front().low, volume = 0;
        for (size_t k = 0; k < children.size(); ++k) {
            const TickBar& child = children[k];
            EXPECT_EQ(child.time_ms, parent.time_ms + static_cast<int64_t>(k) * level_ms(child_level(level)));
            if (k > 0) EXPECT_EQ(child.open, children[k - 1].close) << "gap between children " << k - 1 << " and " << k;
            EXPECT_GE(child.high, std::max(child.open, child.close));
            EXPECT_LE(child.low, std::min(child.open, child.close));
            EXPECT_GE(child.low, parent.low);
            EXPECT_LE(child.high, parent.high);
            EXPECT_GE(child.volume, 0);
            high = std::max(high, child.high);
            low = std::min(low, child.low);
            volume += child.volume;
        }
        EXPECT_EQ(high, parent.high);
        EXPECT_EQ(low, parent.low);
        EXPECT_EQ(volume, parent.volume);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SplitInvariants, ::testing::Values(Level::Day, Level::Hour, Level::Minute));

TEST(PriceGenerator, DaysChainAndStayNearTheirAnchor) {
    const Catalogue catalogue = Catalogue::standard();
    const PriceGenerator generator(20240501);
    const int64_t anchor_day = 20089;  // 2025-01-01
    for (const Instrument& instrument : catalogue.all()) {
        const double tick = std::pow(10.0, -instrument.decimals);
        // Samples every 73 days across 730 days on either side of the anchor day, 21 days per
        // instrument.
        for (int64_t day = anchor_day - 730; day <= anchor_day + 730; day += 73) {
            const TickBar bar = generator.day(instrument, day);
            EXPECT_EQ(bar.open, generator.day(instrument, day - 1).close) << instrument.symbol;
            EXPECT_GT(bar.low, 0);
            EXPECT_GT(bar.volume, 0);
            // The price relative to the anchor must stay within a factor of five either way.
            const double ratio = static_cast<double>(bar.close) * tick / instrument.anchor_price;
            EXPECT_GT(ratio, 0.2) << instrument.symbol << " day " << day;
            EXPECT_LT(ratio, 5.0) << instrument.symbol << " day " << day;
        }
    }
}

TEST(PriceGenerator, SameSeedSameBarsOtherSeedOtherBars) {
    const Catalogue catalogue = Catalogue::standard();
    const Instrument& btc = *catalogue.find("BTCUSDT");
    const PriceGenerator a(99), b(99), c(100);
    std::vector<TickBar> from_a, from_b, from_c;
    for (int64_t day = 19000; day < 19010; ++day) {
        EXPECT_EQ(a.day(btc, day), b.day(btc, day));
        a.split(btc, Level::Day, day, a.day(btc, day), from_a);
        b.split(btc, Level::Day, day, b.day(btc, day), from_b);
        EXPECT_EQ(from_a, from_b);
    }
    int differing = 0;
    for (int64_t day = 19000; day < 19010; ++day) differing += a.day(btc, day) == c.day(btc, day) ? 0 : 1;
    // Seeds 99 and 100 must differ on more than five of the ten days, while equal seeds must match
    // bar for bar and split for split.
    EXPECT_GT(differing, 5);
}

TEST(Catalogue, HoldsAFewHundredValidUniqueContracts) {
    const Catalogue catalogue = Catalogue::standard();
    EXPECT_GE(catalogue.all().size(), 200u);
    std::set<std::string> seen;
    int inactive = 0;
    for (const Instrument& instrument : catalogue.all()) {
        EXPECT_TRUE(is_contract_symbol(instrument.symbol)) << instrument.symbol;
        EXPECT_TRUE(seen.insert(instrument.symbol).second) << "repeated " << instrument.symbol;
        EXPECT_GT(instrument.anchor_price, 0);
        inactive += instrument.active ? 0 : 1;
    }
    for (const char* symbol :
         {"BTCUSDT", "ETHUSDT", "SOLUSDT", "1000PEPEUSDT", "1000SHIBUSDT", "1000BONKUSDT", "1000FLOKIUSDT"}) {
        EXPECT_TRUE(seen.contains(symbol)) << symbol;
    }
    // One or two delisted contracts must be present.
    EXPECT_GE(inactive, 1);
    EXPECT_LE(inactive, 2);
}

TEST(Catalogue, SymbolRule) {
    const struct {
        const char* symbol;
        bool valid;
    } cases[] = {{"BTCUSDT", true},
                 {"1000PEPEUSDT", true},
                 {"USDT", false},
                 {"btcUSDT", false},
                 {"ETH-USDT", false},
                 {"BTCUSD", false},
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZ12USDT", true},
                 {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123USDT", false}};
    // A 28-character base is accepted and a 29-character one rejected; lower case, a dash or a
    // truncated quote suffix all fail.
    for (const auto& c : cases) EXPECT_EQ(is_contract_symbol(c.symbol), c.valid) << c.symbol;
}

}  // namespace
}  // namespace qv::svc
