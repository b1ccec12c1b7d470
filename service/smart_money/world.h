// The demo world of observed wallets: built from the service's seed, so every start with
// the same seed sees the same wallets and the same actions at the same times.
//
// Each wallet trades in episodes on a fixed grid of its own (period and phase): an episode
// opens one position on one base, in the direction of that day's market move for a wallet
// with skill (against it otherwise), adds and reduces, and closes before the next episode
// starts, so a wallet holds at most one position and every action's position before is the
// previous action's position after. An action's id is its end second times 8192 plus the
// wallet id: ids rise with time. Six wallets trade pairs on three reserved bases every hour,
// whose amounts stand exactly at 1.25, 2 and 4 to one.
//
// The world moves in steps: what is visible is what has ended by the start of the current
// step; the step index is the data version.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "market/catalogue.h"
#include "market/generator.h"

namespace qv::svc {

enum class Side { Long, Short };
enum class ActionKind { Open, Add, Reduce, Close };

const char* side_name(Side side);
const char* action_name(ActionKind kind);

struct Wallet {
    int64_t id = 0;  // 1-based, stable for a seed
    std::string address;
    std::string platform;
    bool vault = false;
    bool fills = false;             // evidence from fills (else position snapshots)
    bool history_verified = false;  // a complete, verifiable trading history
    bool observation_only = false;  // only observed, no verifiable history
    int64_t period_s = 0;           // one episode per period
    int64_t phase_s = 0;            // where the wallet's grid starts
    double skill = 0.5;             // chance to trade with the day's move
    std::vector<int> bases;         // indexes into SmartWorld::bases()
};

struct WalletAction {
    int64_t id = 0;
    int64_t wallet_id = 0;
    int base = 0;  // index into SmartWorld::bases()
    Side side = Side::Long;
    ActionKind kind = ActionKind::Open;
    double amount_usd = 0;
    double pos_before_usd = 0;
    double pos_after_usd = 0;
    int64_t started_ms = 0;
    int64_t ended_ms = 0;
    int fill_count = 0;
};

struct WalletPosition {
    int64_t wallet_id = 0;
    int base = 0;
    Side side = Side::Long;
    double value_usd = 0;
    int64_t updated_ms = 0;
};

// One closed episode's realised result.
struct EpisodeResult {
    int64_t episode = 0;
    int base = 0;
    Side side = Side::Long;
    int64_t start_ms = 0;
    int64_t close_ms = 0;
    double pnl = 0;
};

struct WalletPerformance {
    double pnl = 0;
    double win_rate = 0;
    int64_t episodes = 0;
};

inline constexpr double kMinActionUsd = 5'000;
inline constexpr double kMaxActionUsd = 5'000'000;
inline constexpr int64_t kWalletCount = 5'000;
inline constexpr int64_t kBoundaryWallets = 6;  // wallets 1–6 trade the exact-ratio pairs

class SmartWorld {
public:
    SmartWorld(uint64_t seed, const Catalogue& catalogue, const PriceGenerator& prices, int64_t step_seconds);

    // The bases the world trades (active catalogue bases).
    const std::vector<std::string>& bases() const { return m_bases; }
    std::optional<int> find_base(std::string_view base) const;
    // The reserved bases of the exact-ratio pairs (long : short = 1.25, 2, 4 : 1).
    const std::vector<int>& boundary_bases() const { return m_boundary_bases; }

    const std::vector<Wallet>& wallets();
    const Wallet* wallet(int64_t id);
    const Wallet* find_wallet(std::string_view address, std::string_view platform);
    // Every platform the world knows this address on.
    std::vector<std::string> platforms_of(std::string_view address);

    int64_t step_ms() const { return m_step_ms; }
    // Start of the current step: everything visible ended at or before it.
    int64_t world_time(int64_t now_ms) const;
    int64_t version(int64_t now_ms) const;

    // Visible actions of all wallets ended within the last 25 hours, by id ascending
    // (cached for the current step).
    const std::vector<WalletAction>& recent_actions(int64_t now_ms);
    // Visible actions of one wallet ended in (from_ms, world time], by id ascending.
    std::vector<WalletAction> wallet_actions(const Wallet& wallet, int64_t from_ms, int64_t now_ms);
    // Open positions at the world time, by wallet id (cached for the current step).
    const std::vector<WalletPosition>& positions(int64_t now_ms);
    // Realised results of the episodes closed within `days` before the world time.
    WalletPerformance performance(const Wallet& wallet, int days, int64_t now_ms);

    // The episodes whose closing action started in (from_ms, until_ms], oldest first.
    std::vector<EpisodeResult> closed_episodes(const Wallet& wallet, int64_t from_ms, int64_t until_ms);

    // One episode's actions, visible or not (exposed for tests).
    std::vector<WalletAction> episode_actions(const Wallet& wallet, int64_t episode);
    int64_t episode_of(const Wallet& wallet, int64_t time_ms) const;

private:
    // What an episode is without its actions: enough for its result.
    struct EpisodeHead {
        int base = 0;
        Side side = Side::Long;
        bool with_move = true;
        int64_t start_s = 0;
        int64_t close_s = 0;  // start of the closing action
        int action_count = 2;
        int64_t gap_s = 0;
        int64_t open_cents = 0;
        uint64_t hash = 0;
    };
    EpisodeHead episode_head(const Wallet& wallet, int64_t episode);
    void build_wallets();
    double day_move(int base, int64_t day_index);

    uint64_t m_seed;
    const Catalogue& m_catalogue;
    const PriceGenerator& m_prices;
    int64_t m_step_ms;
    std::vector<std::string> m_bases;
    std::vector<const Instrument*> m_instruments;
    std::vector<int> m_boundary_bases;
    std::vector<Wallet> m_wallets;
    std::map<std::pair<std::string, std::string>, int64_t> m_by_address;
    std::unordered_map<int64_t, double> m_day_moves;
    int64_t m_recent_version = -1;
    std::vector<WalletAction> m_recent;
    int64_t m_positions_version = -1;
    std::vector<WalletPosition> m_positions;
    int64_t m_performance_version = -1;
    std::map<std::pair<int64_t, int>, WalletPerformance> m_performance;
};

}  // namespace qv::svc
