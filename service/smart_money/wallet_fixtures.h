// A few Hyperliquid wallets at fixed addresses whose details are chosen, not drawn, so that a
// test can name the wallet that shows a given case: concentrated or spread positions, a long
// holding time, an observation-only wallet without a verified history or closed rounds, and a
// wallet whose days are partly negative and which is also known on GMX. They hold positions but no actions the feed
// shows.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "smart_money/world.h"

namespace qv::svc {

struct FixturePosition {
    std::string_view base;
    Side side = Side::Long;
    double value_usd = 0;
};

struct WalletFixture {
    int64_t id = 0;  // above every world wallet's id
    std::string_view address;
    bool observation_only = false;
    bool history_verified = true;
    double avg_hold_hours = 6;
    std::vector<FixturePosition> positions;
    // Realised result per Beijing day, repeating backwards from the newest day; empty: no rounds.
    std::vector<double> day_pnls;
    // Further EVM venues where the same address is known (without positions or results there).
    std::vector<std::string_view> other_platforms;
};

const std::vector<WalletFixture>& wallet_fixtures();
// The fixture at this address on this platform.
const WalletFixture* find_fixture(std::string_view address, std::string_view platform);

}  // namespace qv::svc
