/*
 * Simulates the smart-money world from a seed. Wallets, their trading episodes and each episode's
 * actions are recomputed from hashes and the demo market's daily price moves rather than stored.
 * Wallets are built lazily on first need and looked up by id or by address and venue. Time is cut
 * into steps: world_time floors a time to its step and version numbers the step. The
 * recent-action, position and performance caches rebuild when the version changes, while daily
 * moves are kept. The first kBoundaryWallets wallets follow a fixed hourly pattern on Hyperliquid.
 */
#include "smart_money/world.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "smart_money/platforms.h"

namespace qv::svc {
namespace {

constexpr int64_t kHourS = 3'600;
constexpr int64_t kDayS = 86'400;
constexpr int64_t kRecentMs = 25 * kHourS * 1000;
constexpr int64_t kIdTimeFactor = 8'192;  // id = end second × 8192 + wallet id
// Boundary episodes open ten minutes after the hour and close forty minutes later.
constexpr int64_t kBoundaryOpenOffsetS = 600;
constexpr int64_t kBoundaryHoldS = 2'400;
constexpr int64_t kBoundaryShortCents = 100'000 * 100;
// Long amounts for boundary wallets go by pair: ids 1 and 2 use the first entry, 3 and 4 the
// second, 5 and 6 the third. Their shorts all use kBoundaryShortCents.
constexpr int64_t kBoundaryLongCents[] = {125'000 * 100, 200'000 * 100, 400'000 * 100};
constexpr const char* kPreferredBoundaryBases[] = {"LTC", "ATOM", "ETC"};

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t hash_of(uint64_t seed, uint64_t a, uint64_t b = 0, uint64_t c = 0) {
    return mix(mix(mix(mix(seed) ^ a) ^ b) ^ c);
}

// Uniform in [0, 1).
double unit(uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

// Log-normal amount around 60 k USD, clamped to the action range, in cents.
int64_t draw_cents(uint64_t h) {
    // u1 is taken as one minus the draw so it lies in (0, 1] and the logarithm stays finite. The
    // two draws give a standard normal z by the Box–Muller transform.
    const double u1 = 1.0 - unit(mix(h));
    const double u2 = unit(mix(h ^ 0x5bd1e995));
    const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    // The median is 60,000 USD and z scales the logarithm by 1.4, so z = 1 gives about 243,000 USD
    // before clamping to the action range.
    const double usd = std::clamp(std::exp(std::log(60'000.0) + 1.4 * z), kMinActionUsd, kMaxActionUsd);
    return static_cast<int64_t>(std::llround(usd * 100));
}

double usd(int64_t cents) { return static_cast<double>(cents) / 100.0; }

struct PlatformShare {
    const char* id;
    double share;
};
constexpr PlatformShare kPlatformShares[] = {
    {"hyperliquid", 0.62},   {"lighter", 0.05},  {"gmx", 0.05},         {"dydx", 0.06},
    {"gtrade", 0.03},        {"pacifica", 0.05}, {"gtrade_base", 0.02}, {"gtrade_polygon", 0.02},
    {"gmx_avalanche", 0.02}, {"paradex", 0.04},  {"veranta", 0.02},     {"ostium", 0.02},
};

// Walks the cumulative shares: u = 0.65 passes hyperliquid's 0.62, leaves 0.03 and lands on
// lighter. If rounding leaves u past the last share, the wallet goes to hyperliquid.
const char* pick_platform(double u) {
    for (const auto& entry : kPlatformShares) {
        if (u < entry.share) return entry.id;
        u -= entry.share;
    }
    return "hyperliquid";
}

}  // namespace

const char* side_name(Side side) { return side == Side::Long ? "long" : "short"; }

const char* action_name(ActionKind kind) {
    switch (kind) {
        case ActionKind::Open:
            return "open";
        case ActionKind::Add:
            return "add";
        case ActionKind::Reduce:
            return "reduce";
        case ActionKind::Close:
            return "close";
    }
    return "open";
}

SmartWorld::SmartWorld(uint64_t seed, const Catalogue& catalogue, const PriceGenerator& prices, int64_t step_seconds)
    : m_seed(seed), m_catalogue(catalogue), m_prices(prices), m_step_ms(std::max<int64_t>(step_seconds, 1) * 1000) {
    // m_bases and m_instruments stay index-aligned, so a base index picks both its name and its
    // instrument.
    for (const auto& instrument : m_catalogue.all()) {
        if (!instrument.active) continue;
        m_bases.push_back(instrument.base);
        m_instruments.push_back(&instrument);
    }
    for (const char* base : kPreferredBoundaryBases) {
        if (auto index = find_base(base)) m_boundary_bases.push_back(*index);
    }
    // Missing preferred bases are made up from the end of the base list, skipping ones already
    // chosen, until three are held or the list runs out.
    for (int i = static_cast<int>(m_bases.size()) - 1; m_boundary_bases.size() < 3 && i >= 0; --i) {
        if (std::find(m_boundary_bases.begin(), m_boundary_bases.end(), i) == m_boundary_bases.end()) {
            m_boundary_bases.push_back(i);
        }
    }
}

std::optional<int> SmartWorld::find_base(std::string_view base) const {
    for (size_t i = 0; i < m_bases.size(); ++i)
        if (m_bases[i] == base) return static_cast<int>(i);
    return std::nullopt;
}

const std::vector<Wallet>& SmartWorld::wallets() {
    if (m_wallets.empty()) build_wallets();
    return m_wallets;
}

const Wallet* SmartWorld::wallet(int64_t id) {
    const auto& all = wallets();
    if (id < 1 || id > static_cast<int64_t>(all.size())) return nullptr;
    return &all[static_cast<size_t>(id - 1)];
}

const Wallet* SmartWorld::find_wallet(std::string_view address, std::string_view platform) {
    wallets();
    auto it = m_by_address.find({wallet_key(address), std::string(platform)});
    return it == m_by_address.end() ? nullptr : wallet(it->second);
}

std::vector<std::string> SmartWorld::platforms_of(std::string_view address) {
    std::vector<std::string> found;
    for (const auto& platform : kPlatforms) {
        if (find_wallet(address, platform.id)) found.emplace_back(platform.id);
    }
    return found;
}

void SmartWorld::build_wallets() {
    std::vector<int> ordinary_bases;
    for (int i = 0; i < static_cast<int>(m_bases.size()); ++i) {
        if (std::find(m_boundary_bases.begin(), m_boundary_bases.end(), i) == m_boundary_bases.end()) {
            ordinary_bases.push_back(i);
        }
    }
    m_wallets.reserve(kWalletCount);
    for (int64_t id = 1; id <= kWalletCount; ++id) {
        const uint64_t h = hash_of(m_seed, 0x57a11e7, static_cast<uint64_t>(id));
        Wallet wallet;
        wallet.id = id;
        const bool boundary = id <= kBoundaryWallets;
        wallet.platform = boundary ? "hyperliquid" : pick_platform(unit(mix(h ^ 1)));
        const Wallet* previous = id > 1 ? &m_wallets.back() : nullptr;
        // Every 25th wallet is an EVM address the world also knows on Hyperliquid.
        if (!boundary && id % 25 == 0 && previous && previous->platform == "hyperliquid") {
            // Reached only when the wallet before is on hyperliquid; otherwise this 25th wallet
            // keeps its drawn venue and gets a fresh address.
            wallet.platform = "gmx";
            wallet.address = previous->address;
        } else {
            switch (find_platform(wallet.platform)->family) {
                case AddressFamily::Dydx:
                    wallet.address = make_dydx_address(mix(h ^ 2), mix(h ^ 3), mix(h ^ 4), mix(h ^ 5));
                    break;
                case AddressFamily::Base58: {
                    std::array<uint8_t, 32> bytes{};
                    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(mix(h ^ (10 + i)));
                    wallet.address = make_base58_key(bytes);
                    break;
                }
                case AddressFamily::Stark:
                    wallet.address = make_stark_address(mix(h ^ 2), mix(h ^ 3), mix(h ^ 4), mix(h ^ 5));
                    break;
                default:
                    wallet.address = make_evm_address(mix(h ^ 2), mix(h ^ 3), mix(h ^ 4));
            }
        }
        const double u = unit(mix(h ^ 6));
        // Only hyperliquid wallets have fills. Every paradex wallet is a vault, as are 30% of dydx
        // and pacifica wallets and 3% of hyperliquid ones; other venues leave vault as
        // initialised.
        wallet.fills = wallet.platform == "hyperliquid";
        if (wallet.platform == "paradex") {
            wallet.vault = true;
        } else if (wallet.platform == "dydx" || wallet.platform == "pacifica") {
            wallet.vault = u < 0.3;
        } else if (wallet.platform == "hyperliquid") {
            wallet.vault = u < 0.03;
        }
        // Apart from boundary wallets, only wallets with fills can be verified, about 70% of them.
        // Every unverified wallet is observation-only.
        wallet.history_verified = boundary || (wallet.fills && unit(mix(h ^ 7)) < 0.7);
        wallet.observation_only = !wallet.history_verified;
        if (boundary) {
            wallet.period_s = kHourS;
            wallet.phase_s = kBoundaryOpenOffsetS;
            // Consecutive boundary ids share a base: ids 1 and 2 trade the first boundary base,
            // and 3 and 4 the second.
            wallet.bases = {m_boundary_bases[static_cast<size_t>((id - 1) / 2)]};
        } else {
            // Six hours to three days per episode.
            wallet.period_s = static_cast<int64_t>(6 * kHourS * std::pow(12.0, unit(mix(h ^ 8)))) / 60 * 60;
            // The period is 6 hours times 12 raised to a draw in [0, 1), cut to whole minutes, so
            // a draw of 0.5 gives 74,820 s. The phase shifts episode starts by a draw within one
            // period.
            wallet.phase_s = static_cast<int64_t>(unit(mix(h ^ 9)) * static_cast<double>(wallet.period_s));
            for (uint64_t k = 0; k < 3; ++k) {
                const uint64_t pick = mix(h ^ (20 + k));
                // Half the picks among the six majors.
                const size_t count = (pick & 1) ? std::min<size_t>(6, ordinary_bases.size()) : ordinary_bases.size();
                wallet.bases.push_back(ordinary_bases[(pick >> 1) % count]);
            }
        }
        // Skill is the chance that an episode trades with the day's move, from 0.3 to 0.8.
        wallet.skill = 0.3 + 0.5 * unit(mix(h ^ 30));
        m_by_address.emplace(std::make_pair(wallet.address, wallet.platform), id);
        m_wallets.push_back(std::move(wallet));
    }
}

double SmartWorld::day_move(int base, int64_t day_index) {
    // The key packs day and base, so it stays unique while base indexes are below 1024. A move,
    // once computed, is kept for the life of the world.
    const int64_t key = day_index * 1024 + base;
    if (auto it = m_day_moves.find(key); it != m_day_moves.end()) return it->second;
    const TickBar bar = m_prices.day(*m_instruments[static_cast<size_t>(base)], day_index);
    // The move is relative to the day's open: open 100 and close 103 give 0.03. A non-positive
    // open gives 0.
    const double move = bar.open > 0 ? static_cast<double>(bar.close - bar.open) / static_cast<double>(bar.open) : 0;
    m_day_moves.emplace(key, move);
    return move;
}

// With a 60 s step, 125,000 ms maps to world time 120,000 and version 2. floor_div keeps negative
// times flooring downwards.
int64_t SmartWorld::world_time(int64_t now_ms) const { return floor_div(now_ms, m_step_ms) * m_step_ms; }

int64_t SmartWorld::version(int64_t now_ms) const { return floor_div(now_ms, m_step_ms); }

int64_t SmartWorld::episode_of(const Wallet& wallet, int64_t time_ms) const {
    // Episodes start at multiples of the period plus the phase. With a period of 3,600 s and a
    // phase of 600 s, time 4,000 s falls in episode 0 and time 500 s in episode -1.
    return floor_div(floor_div(time_ms, 1000) - wallet.phase_s, wallet.period_s);
}

SmartWorld::EpisodeHead SmartWorld::episode_head(const Wallet& wallet, int64_t episode) {
    EpisodeHead head;
    head.hash = hash_of(m_seed, static_cast<uint64_t>(wallet.id), static_cast<uint64_t>(episode), 0xe915);
    head.start_s = episode * wallet.period_s + wallet.phase_s;
    if (wallet.id <= kBoundaryWallets) {
        head.base = wallet.bases.front();
        head.side = wallet.id % 2 == 1 ? Side::Long : Side::Short;
        head.action_count = 2;
        head.gap_s = kBoundaryHoldS;
        head.close_s = head.start_s + kBoundaryHoldS;
        head.open_cents = head.side == Side::Long ? kBoundaryLongCents[(wallet.id - 1) / 2] : kBoundaryShortCents;
        const double move = day_move(head.base, floor_div(head.start_s, kDayS));
        // A boundary episode is with the move when a long meets a rising or flat day, or a short
        // meets a falling one.
        head.with_move = (move >= 0) == (head.side == Side::Long);
        return head;
    }
    head.base = wallet.bases[head.hash % wallet.bases.size()];
    const bool market_up = day_move(head.base, floor_div(head.start_s, kDayS)) >= 0;
    head.with_move = unit(mix(head.hash ^ 1)) < wallet.skill;
    // The side follows from the market and skill: trading with the move on a rising day is long,
    // and trading against it is long on a falling day.
    head.side = market_up == head.with_move ? Side::Long : Side::Short;
    head.action_count = 2 + static_cast<int>(mix(head.hash ^ 2) % 4);
    const double busy = 0.4 + 0.5 * unit(mix(head.hash ^ 3));
    // Two to five actions share 40% to 90% of the period. With a period of 36,000 s, busy 0.5 and
    // four actions, the gaps are 6,000 s and the close comes 18,000 s after the start.
    head.gap_s = static_cast<int64_t>(busy * static_cast<double>(wallet.period_s)) / (head.action_count - 1);
    head.close_s = head.start_s + head.gap_s * (head.action_count - 1);
    head.open_cents = draw_cents(mix(head.hash ^ 4));
    return head;
}

std::vector<WalletAction> SmartWorld::episode_actions(const Wallet& wallet, int64_t episode) {
    const EpisodeHead head = episode_head(wallet, episode);
    std::vector<WalletAction> actions;
    int64_t position = 0;
    const int64_t max_cents = static_cast<int64_t>(kMaxActionUsd * 100);
    const int64_t min_cents = static_cast<int64_t>(kMinActionUsd * 100);
    for (int i = 0; i < head.action_count; ++i) {
        const uint64_t h = mix(head.hash ^ (100 + static_cast<uint64_t>(i)));
        ActionKind kind = ActionKind::Add;
        int64_t amount = 0;
        if (i == 0) {
            kind = ActionKind::Open;
            amount = head.open_cents;
        } else if (i == head.action_count - 1) {
            kind = ActionKind::Close;
            amount = position;
        } else {
            const int64_t drawn = draw_cents(h);
            const bool wants_add = unit(mix(h ^ 1)) < 0.6;
            // An add goes ahead only with room for at least the minimum, and is capped so the
            // position stays within the maximum.
            if (wants_add && max_cents - position >= min_cents) {
                amount = std::min(drawn, max_cents - position);
            } else if (position >= 2 * min_cents) {
                kind = ActionKind::Reduce;
                // A reduce needs twice the minimum and leaves at least the minimum open, so the
                // clamp's bounds never cross.
                amount = std::clamp(drawn, min_cents, position - min_cents);
            } else {
                continue;  // nothing sensible to do at this point of the episode
            }
        }
        WalletAction action;
        action.wallet_id = wallet.id;
        action.base = head.base;
        action.side = head.side;
        action.kind = kind;
        action.amount_usd = usd(amount);
        action.pos_before_usd = usd(position);
        position += kind == ActionKind::Reduce || kind == ActionKind::Close ? -amount : amount;
        action.pos_after_usd = usd(position);
        // A skipped step still counts in i, so later actions keep their times on the gap grid.
        const int64_t started_s = head.start_s + head.gap_s * i;
        // Fills spread over up to 20 minutes, never reaching the next action.
        const int64_t duration_s =
            wallet.id <= kBoundaryWallets
                ? 0
                : static_cast<int64_t>(static_cast<double>(std::min<int64_t>(20 * 60, head.gap_s / 2)) *
                                       unit(mix(h ^ 2)));
        action.started_ms = started_s * 1000;
        action.ended_ms = (started_s + duration_s) * 1000;
        // The id comes from the fill end, so sorting by id sorts by end second, then by wallet id
        // while ids stay below kIdTimeFactor.
        action.id = (started_s + duration_s) * kIdTimeFactor + wallet.id;
        action.fill_count = wallet.fills ? 1 + static_cast<int>(mix(h ^ 3) % 12) : 0;
        actions.push_back(action);
    }
    return actions;
}

std::vector<WalletAction> SmartWorld::wallet_actions(const Wallet& wallet, int64_t from_ms, int64_t now_ms) {
    const int64_t until = world_time(now_ms);
    std::vector<WalletAction> visible;
    // Covers every episode from the one holding from_ms to the one holding the world time. An
    // action counts when its fills end after from_ms and no later than the world time.
    for (int64_t e = episode_of(wallet, from_ms); e <= episode_of(wallet, until); ++e) {
        for (const auto& action : episode_actions(wallet, e)) {
            if (action.ended_ms > from_ms && action.ended_ms <= until) visible.push_back(action);
        }
    }
    return visible;
}

const std::vector<WalletAction>& SmartWorld::recent_actions(int64_t now_ms) {
    const int64_t current = version(now_ms);
    if (current == m_recent_version) return m_recent;
    m_recent.clear();
    // The feed window reaches back 25 hours from the world time, covers all wallets and is ordered
    // by id.
    const int64_t from = world_time(now_ms) - kRecentMs;
    for (const auto& wallet : wallets()) {
        for (const auto& action : wallet_actions(wallet, from, now_ms)) m_recent.push_back(action);
    }
    std::sort(m_recent.begin(), m_recent.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    m_recent_version = current;
    return m_recent;
}

const std::vector<WalletPosition>& SmartWorld::positions(int64_t now_ms) {
    const int64_t current = version(now_ms);
    if (current == m_positions_version) return m_positions;
    m_positions.clear();
    const int64_t until = world_time(now_ms);
    for (const auto& wallet : wallets()) {
        const WalletAction* last = nullptr;
        // Only the episode holding the world time is examined. Its latest ended action gives the
        // position, and a closed or not yet started episode gives none.
        const auto actions = episode_actions(wallet, episode_of(wallet, until));
        for (const auto& action : actions) {
            if (action.ended_ms <= until) last = &action;
        }
        if (!last || last->pos_after_usd <= 0) continue;
        m_positions.push_back(WalletPosition{wallet.id, last->base, last->side, last->pos_after_usd,
                                             wallet.fills ? last->ended_ms : until});
    }
    m_positions_version = current;
    return m_positions;
}

WalletPerformance SmartWorld::performance(const Wallet& wallet, int days, int64_t now_ms) {
    const int64_t current = version(now_ms);
    if (current != m_performance_version) {
        m_performance.clear();
        m_performance_version = current;
    }
    const auto key = std::make_pair(wallet.id, days);
    if (auto it = m_performance.find(key); it != m_performance.end()) return it->second;
    const int64_t until_ms = world_time(now_ms);
    WalletPerformance result;
    int64_t wins = 0;
    int64_t pnl_cents = 0;
    for (const auto& episode : closed_episodes(wallet, until_ms - days * kDayS * 1000, until_ms)) {
        // Summing rounded cents keeps the total exact; a zero result is not a win.
        const auto cents = std::llround(episode.pnl * 100);
        pnl_cents += cents;
        wins += cents > 0 ? 1 : 0;
        ++result.episodes;
    }
    result.pnl = usd(pnl_cents);
    result.win_rate = result.episodes > 0 ? static_cast<double>(wins) / static_cast<double>(result.episodes) : 0;
    m_performance.emplace(key, result);
    return result;
}

std::vector<EpisodeResult> SmartWorld::closed_episodes(const Wallet& wallet, int64_t from_ms, int64_t until_ms) {
    const int64_t from_s = floor_div(from_ms, 1000);
    const int64_t until_s = floor_div(until_ms, 1000);
    std::vector<EpisodeResult> results;
    // Starts one episode early because an episode that began before the window can close inside
    // it. Only closes in (from, until] count.
    for (int64_t e = episode_of(wallet, from_s * 1000) - 1; e <= episode_of(wallet, until_s * 1000); ++e) {
        const EpisodeHead head = episode_head(wallet, e);
        if (head.close_s <= from_s || head.close_s > until_s) continue;
        // Two times the day's move on the opening amount, less fees: with the move wins.
        const double move = std::abs(day_move(head.base, floor_div(head.start_s, kDayS)));
        const double gross = static_cast<double>(head.open_cents) * move * 2.0 * (head.with_move ? 1 : -1);
        // Fees are 0.07% of the opening amount. 60,000 USD opened on a 1.5% day gives 1,758 USD
        // with the move and -1,842 USD against it.
        const int64_t cents = std::llround(gross - static_cast<double>(head.open_cents) * 0.0007);
        results.push_back(EpisodeResult{e, head.base, head.side, head.start_s * 1000, head.close_s * 1000, usd(cents)});
    }
    return results;
}

}  // namespace qv::svc
