// The smart-money world: the same seed gives the same world, addresses are valid for their
// platform, positions follow the actions, ids rise with time and amounts stay in range.
#include "smart_money/world.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "smart_money/clues.h"
#include "smart_money/platforms.h"

namespace qv::svc {
namespace {

// Every test reads the world at this one instant, so visibility, versions and the 25-hour window
// are the same on each run.
constexpr int64_t kNow = 1773841641375;  // 2026-03-18 13:47:21.375 UTC

// gtest builds a new fixture for each test, so the step caches filled by one test never reach
// another.
class SmartWorldTest : public ::testing::Test {
protected:
    Catalogue catalogue = Catalogue::standard();
    PriceGenerator prices{20240501};
    // A 300-second step makes the visible state and version(now_ms) change once every five
    // minutes.
    SmartWorld world{20240501, catalogue, prices, 300};
};

TEST(AddressFamilies, ClassifyByTheirRules) {
    const std::string evm = "0x" + std::string(40, 'a');
    // The two strings differ only in the last digit: the one named prime must be rejected and the
    // one just below it accepted as Stark, which pins the exact upper limit.
    const std::string prime = "0x800000000000011000000000000000000000000000000000000000000000001";
    const std::string below_prime = "0x800000000000011000000000000000000000000000000000000000000000000";
    // key[0] is zero, and Base58 writes each leading zero byte as '1', so the encoded key starts
    // with '1', as checked after the table.
    std::array<uint8_t, 32> key{};
    key[0] = 0;
    key[1] = 7;
    key[31] = 200;
    const std::string base58 = make_base58_key(key);
    struct Case {
        std::string address;
        AddressFamily family;
    };
    // The near misses are non-hex letters, a too-short hex string, a dydx address one character
    // short, and a Base58 string that decodes to 33 bytes.
    const Case cases[] = {
        {evm, AddressFamily::Evm},
        {"0x" + std::string(40, 'G'), AddressFamily::None},
        {"0x12", AddressFamily::None},
        {"dydx1" + std::string(38, 'q'), AddressFamily::Dydx},
        {"dydx1" + std::string(37, 'q'), AddressFamily::None},
        {base58, AddressFamily::Base58},
        {"1" + base58, AddressFamily::None},  // one more leading zero byte: 33 bytes
        {prime, AddressFamily::None},
        {below_prime, AddressFamily::Stark},
        {"0x" + std::string(50, '0'), AddressFamily::None},
        {"0x" + std::string(49, '0') + "1", AddressFamily::Stark},
    };
    for (const auto& c : cases) EXPECT_EQ(address_family(c.address), c.family) << c.address;
    EXPECT_EQ(base58.front(), '1');
    // Platform checks are stricter than the family: the same EVM address is valid on gmx but not
    // on paradex.
    EXPECT_TRUE(is_wallet_on_platform("gmx", evm));
    EXPECT_FALSE(is_wallet_on_platform("gmx", "dydx1" + std::string(38, 'q')));
    EXPECT_FALSE(is_wallet_on_platform("paradex", evm));
}

TEST_F(SmartWorldTest, TheSameSeedGivesTheSameWorldAndAnotherSeedAnother) {
    SmartWorld again{20240501, catalogue, prices, 300};
    SmartWorld other{7, catalogue, prices, 300};
    // These references point into each world's step cache. They stay valid because no later call
    // on the same world refills it.
    const auto& a = world.recent_actions(kNow);
    const auto& b = again.recent_actions(kNow);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].id, b[i].id);
        EXPECT_EQ(a[i].amount_usd, b[i].amount_usd);
    }
    EXPECT_EQ(world.wallets()[100].address, again.wallets()[100].address);
    EXPECT_NE(world.wallets()[100].address, other.wallets()[100].address);
}

TEST_F(SmartWorldTest, WalletsCoverThePlatformsWithValidAddresses) {
    std::map<std::string, int> per_platform;
    std::set<std::pair<std::string, std::string>> keys;
    int vaults = 0;
    std::map<std::string, std::set<std::string>> platforms_by_address;
    for (const auto& wallet : world.wallets()) {
        EXPECT_TRUE(is_wallet_on_platform(wallet.platform, wallet.address)) << wallet.platform << " " << wallet.address;
        // wallet_key must leave each generated address unchanged. Each address–platform pair may
        // appear once, but an address may recur on a second platform.
        EXPECT_EQ(wallet_key(wallet.address), wallet.address);
        EXPECT_TRUE(keys.insert({wallet.address, wallet.platform}).second) << wallet.address;
        per_platform[wallet.platform] += 1;
        vaults += wallet.vault ? 1 : 0;
        platforms_by_address[wallet.address].insert(wallet.platform);
    }
    EXPECT_EQ(world.wallets().size(), static_cast<size_t>(kWalletCount));
    // per_platform gains keys only from wallets, so equal sizes mean every platform in kPlatforms
    // has at least one wallet.
    EXPECT_EQ(per_platform.size(), kPlatforms.size());
    EXPECT_GT(per_platform["hyperliquid"], static_cast<int>(kWalletCount / 2));
    EXPECT_GT(vaults, 0);
    const auto shared = std::count_if(platforms_by_address.begin(), platforms_by_address.end(),
                                      [](const auto& entry) { return entry.second.size() == 2; });
    EXPECT_GT(shared, 0);
}

TEST_F(SmartWorldTest, PositionsFollowTheActionsAndIdsRiseWithTime) {
    for (const auto& wallet : world.wallets()) {
        // Samples wallets 1, 51, 101 and so on, 100 of the 5000. For each it walks the six
        // episodes up to the one holding kNow, which episode_actions returns whether visible or
        // not.
        if (wallet.id % 50 != 1) continue;
        const int64_t episode = world.episode_of(wallet, kNow);
        int64_t previous_end = INT64_MIN;
        for (int64_t e = episode - 5; e <= episode; ++e) {
            const auto actions = world.episode_actions(wallet, e);
            ASSERT_GE(actions.size(), 2u);
            EXPECT_EQ(actions.front().kind, ActionKind::Open);
            EXPECT_EQ(actions.front().pos_before_usd, 0);
            EXPECT_EQ(actions.back().kind, ActionKind::Close);
            EXPECT_EQ(actions.back().pos_after_usd, 0);
            // Each episode's first action must end after the previous episode's close, so a wallet
            // never holds two positions at once.
            EXPECT_GT(actions.front().ended_ms, previous_end) << "episodes overlap";
            for (size_t i = 0; i < actions.size(); ++i) {
                const auto& action = actions[i];
                EXPECT_GE(action.amount_usd, kMinActionUsd);
                EXPECT_LE(action.amount_usd, kMaxActionUsd);
                // Open and Add grow the position, while Reduce and Close shrink it. The 0.005
                // tolerance allows half a cent of difference.
                const double sign = action.kind == ActionKind::Open || action.kind == ActionKind::Add ? 1 : -1;
                EXPECT_NEAR(action.pos_after_usd, action.pos_before_usd + sign * action.amount_usd, 0.005);
                if (i > 0) {
                    EXPECT_EQ(action.pos_before_usd, actions[i - 1].pos_after_usd);
                    EXPECT_GT(action.id, actions[i - 1].id);
                }
                // Only the final Close may bring the position to zero; every earlier action leaves
                // it open.
                if (i + 1 < actions.size()) {
                    EXPECT_GT(action.pos_after_usd, 0);
                }
            }
            previous_end = actions.back().ended_ms;
        }
    }
    const auto& recent = world.recent_actions(kNow);
    ASSERT_GT(recent.size(), 1000u);
    // An id is the end second times 8192 plus the wallet id, so ids rising strictly across all
    // wallets must also keep end times in order.
    for (size_t i = 1; i < recent.size(); ++i) {
        ASSERT_LT(recent[i - 1].id, recent[i].id);
        ASSERT_LE(recent[i - 1].ended_ms, recent[i].ended_ms);
    }
    EXPECT_LE(recent.back().ended_ms, world.world_time(kNow));
}

TEST_F(SmartWorldTest, OpenPositionsMatchTheLastVisibleAction) {
    const auto& positions = world.positions(kNow);
    ASSERT_FALSE(positions.empty());
    // Checks every 97th position. This relies on each open position's latest action having ended
    // within the seven days before kNow.
    for (size_t i = 0; i < positions.size(); i += 97) {
        const auto& position = positions[i];
        const Wallet& wallet = *world.wallet(position.wallet_id);
        const auto actions = world.wallet_actions(wallet, kNow - 7 * 86'400'000LL, kNow);
        ASSERT_FALSE(actions.empty());
        EXPECT_EQ(actions.back().pos_after_usd, position.value_usd);
        EXPECT_EQ(actions.back().base, position.base);
        EXPECT_NE(actions.back().kind, ActionKind::Close);
    }
}

// Ratios are matched to boundary_bases by position, so that list must run 1.25, 2, 4. The
// comparison is exact, so the sums must meet the ratio to the cent.
TEST_F(SmartWorldTest, ExactRatioCluesStandOnTheGradingBoundaries) {
    std::map<std::string, std::pair<double, double>> sums;
    for (const auto& clue : find_clues(world, 60, std::nullopt, kNow)) {
        // A later clue for the same base overwrites an earlier one in sums.
        sums[world.bases()[static_cast<size_t>(clue.base)]] = {static_cast<double>(clue.long_cents),
                                                               static_cast<double>(clue.short_cents)};
    }
    const double ratios[] = {1.25, 2, 4};
    for (size_t i = 0; i < world.boundary_bases().size(); ++i) {
        const std::string& base = world.bases()[static_cast<size_t>(world.boundary_bases()[i])];
        ASSERT_TRUE(sums.count(base)) << base;
        EXPECT_EQ(sums[base].first, sums[base].second * ratios[i]) << base;
    }
}

}  // namespace
}  // namespace qv::svc
