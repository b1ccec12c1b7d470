/*
 * Holds the fixed test wallets in a table built once on first use, and looks one up by address and
 * venue. Every fixture is found on hyperliquid and also on each venue in its other_platforms list.
 */
#include "smart_money/wallet_fixtures.h"

#include "smart_money/platforms.h"

namespace qv::svc {

const std::vector<WalletFixture>& wallet_fixtures() {
    // Each fixture's id follows on from the world's last wallet id, so the two never share an id.
    static const std::vector<WalletFixture> fixtures = {
        {kWalletCount + 1,
         "0x00000000000000000000000000000000000a8020",
         false,
         true,
         36,
         {{"BTC", Side::Long, 80'000}, {"ETH", Side::Short, 20'000}},
         {1'250.5, -830.25, 0, 2'400, -1'520.75, 610},
         {}},
        {kWalletCount + 2,
         "0x00000000000000000000000000000000000a6040",
         false,
         true,
         4,
         {{"BTC", Side::Long, 60'000}, {"SOL", Side::Long, 40'000}},
         {320, 0, 145.5},
         {}},
        {kWalletCount + 3,
         "0x00000000000000000000000000000000000a0b50",
         true,
         false,
         2,
         {{"ETH", Side::Long, 12'000}},
         {},
         {}},
        {kWalletCount + 4,
         "0x00000000000000000000000000000000000adec0",
         false,
         true,
         12,
         {},
         {-2'100, 900, -450.5, -3'000, 1'800},
         {"gmx"}},
    };
    return fixtures;
}

const WalletFixture* find_fixture(std::string_view address, std::string_view platform) {
    // The address is keyed the same way the world keys it, so an upper-case "0x" form still
    // matches.
    const std::string key = wallet_key(address);
    for (const auto& fixture : wallet_fixtures()) {
        if (fixture.address != key) continue;
        if (platform == "hyperliquid") return &fixture;
        for (const auto& other : fixture.other_platforms)
            if (other == platform) return &fixture;
    }
    return nullptr;
}

}  // namespace qv::svc
