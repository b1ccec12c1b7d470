/*
 * Builds the JSON detail of one wallet on one venue by filling a single answer object in steps.
 * First comes the caller's follow state, then one of three shapes: a simulated world wallet, a
 * fixed test wallet, or a not-tracked answer. World wallets take results from closed episodes,
 * positions from the world's current positions, stories from their newest episodes and recent
 * actions from the last seven days. Fixture wallets take daily rounds from a repeating pattern and
 * have positions only on hyperliquid. All times come from the world clock, which floors the
 * request time to its step.
 */
#include "smart_money/wallet_detail.h"

#include <algorithm>
#include <cmath>

#include "accounts/mailbox.h"
#include "core/clock.h"
#include "smart_money/wallet_fixtures.h"
#include "smart_money/wallet_performance.h"

namespace qv::svc {
namespace {

constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kHourMs = 3'600'000;
constexpr int64_t kBeijingOffsetMs = 8 * kHourMs;
constexpr int64_t kRecentActionsMs = 7 * kDayMs;
constexpr size_t kMaxRecentActions = 50;
constexpr int kStoryEpisodes = 6;

uint64_t mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
double unit(uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

double round_to(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// A window_days setting overrides days. The window ends at the world time and its day count is
// rounded, so 1.5 days spans 129,600,000 ms and is labelled 2.
PerformanceWindow window_of(const Smart& smart, const DetailAsk& ask, int64_t now_ms) {
    const double days = ask.window_days.value_or(ask.days);
    PerformanceWindow window;
    window.end_ms = smart.world.world_time(now_ms);
    window.start_ms = window.end_ms - std::llround(days * static_cast<double>(kDayMs));
    window.days = static_cast<int>(std::llround(days));
    return window;
}

// Most wallets' snapshots are fresh; a few are late, private or not read yet.
std::string positions_status(int64_t wallet_id) {
    // Seventeen of the twenty hash outcomes give "fresh". The status depends only on the wallet
    // id, so it stays the same across requests.
    const uint64_t pick = mix(static_cast<uint64_t>(wallet_id) ^ 0x5a7u) % 20;
    if (pick == 0) return "stale";
    if (pick == 1) return "pending";
    if (pick == 2) return "private";
    return "fresh";
}

// A position at the market's price now, entered near it; the liquidation lies on the losing side.
json position_json(Smart& smart, int64_t now_ms, std::string_view base, Side side, double value_usd, bool fills,
                   uint64_t h) {
    const Instrument* instrument = smart.context.catalogue.find(std::string(base) + "USDT");
    if (!instrument) return nullptr;
    const double price = smart.context.candles.quote(*instrument, now_ms).price;
    if (!(price > 0)) return nullptr;
    const int decimals = instrument->decimals;
    // The entry sits within 2% of the current price on either side and is rounded to the
    // instrument's decimals.
    const double entry = round_to(price * (1 + (unit(mix(h)) - 0.5) * 0.04), decimals);
    const double size = value_usd / price;
    const double sign = side == Side::Long ? 1 : -1;
    // Leverage ranges from 2 to 20. At entry 100 and leverage 10 the liquidation is 91 for a long
    // and 109 for a short.
    const int leverage = 2 + static_cast<int>(mix(h ^ 1) % 19);
    const double liquidation = entry * (1 - sign * 0.9 / leverage);
    return {{"position_key", std::string(base) + ":" + side_name(side)},
            {"coin", base},
            {"side", side_name(side)},
            {"position_value", value_usd},
            {"entry_px", entry},
            {"unrealized_pnl", std::round((price - entry) * size * sign * 100) / 100},
            {"pnl_basis", fills ? "fills" : "price_only"},
            {"size", round_to(size, 6)},
            {"quantity_basis", fills ? "exact" : "equivalent"},
            {"liquidation_price", round_to(liquidation, decimals)},
            {"leverage", leverage}};
}

// Besides returning the follow's settings, this writes subscribed and sub_id into the answer. The
// first follow matching both address and platform wins; with no match the two are set to false and
// null.
json follow_state(const DetailAsk& ask, const std::vector<Follow>& follows, json& answer) {
    for (const auto& follow : follows) {
        if (follow.address != ask.address || follow.platform != ask.platform) continue;
        answer["subscribed"] = true;
        answer["sub_id"] = follow.id;
        return {{"min_amount_usd", follow.min_amount_usd},
                {"in_app_enabled", follow.in_app_enabled},
                {"notify_kinds", follow.notify_kinds}};
    }
    answer["subscribed"] = false;
    answer["sub_id"] = nullptr;
    return nullptr;
}

json wallet_record(int64_t id, json identity, bool observation_only, bool history_verified, double avg_hold_hours,
                   bool fills, int64_t coverage_start, int64_t poll, json performance) {
    // The performance passed in here is replaced by add_results, which both callers run right
    // after.
    return {{"id", id},
            {"identity", std::move(identity)},
            {"observation_only", observation_only},
            {"history_verified", history_verified},
            {"avg_hold_hours", std::round(avg_hold_hours * 10) / 10},
            {"fee_scope", fills ? "trading_fees" : "none"},
            {"coverage_start", iso_time(coverage_start)},
            {"last_poll_at", iso_time(poll)},
            {"performance", std::move(performance)}};
}

void add_results(json& answer, const std::vector<RoundResult>& rounds, const PerformanceWindow& window) {
    answer["wallet"]["performance"] = performance_json(rounds, window);
    answer["performance_series"] = performance_series_json(rounds, window);
    answer["pnl_curve"] = pnl_curve_json(rounds, window);
}

// The wallet's latest episodes, newest first, each with its visible actions.
json stories_json(Reader& reader, const Wallet& wallet, const std::string& status, int64_t coverage_start) {
    SmartWorld& world = reader.smart.world;
    const int64_t until = world.world_time(reader.request.now_ms);
    const int64_t newest = world.episode_of(wallet, until);
    std::vector<EpisodeResult> closed;
    // Closed results are fetched over seven periods before the world time, which covers every
    // episode the loop below can show. A wallet without a period gets none.
    if (wallet.period_s > 0) {
        closed = world.closed_episodes(wallet, until - (kStoryEpisodes + 1) * wallet.period_s * 1000, until);
    }
    json stories = json::array();
    // Walks back at most seven episodes from the one holding the world time and stops at six
    // stories. An episode with no ended action yet is skipped, so a newest episode that has only
    // just started does not use up a story.
    for (int64_t e = newest; e > newest - kStoryEpisodes - 1 && stories.size() < kStoryEpisodes; --e) {
        std::vector<WalletAction> visible;
        for (const auto& action : world.episode_actions(wallet, e))
            if (action.ended_ms <= until) visible.push_back(action);
        if (visible.empty()) continue;
        json actions = json::array();
        for (const auto& action : visible) actions.push_back(reader.action(action));
        // An episode counts as ended only when its last visible action is the close, and only then
        // is its net result reported.
        const bool ended = visible.back().kind == ActionKind::Close;
        json net = nullptr;
        for (const auto& result : closed)
            if (result.episode == e) net = result.pnl;
        // An unfinished story on a stale wallet reads awaiting_update rather than open. Ended
        // stories read closed only for wallets with fills.
        std::string story_status = "open";
        if (ended)
            story_status = wallet.fills ? "closed" : "last_observed_closed";
        else if (status == "stale")
            story_status = "awaiting_update";
        stories.push_back({{"id", std::to_string(wallet.id) + "-" + std::to_string(e)},
                           {"symbol", world.bases()[static_cast<size_t>(visible.front().base)]},
                           {"side", side_name(visible.front().side)},
                           {"status", story_status},
                           {"actions", std::move(actions)},
                           {"net_pnl", ended ? net : json(nullptr)},
                           {"started_at", iso_time(visible.front().started_ms)},
                           {"basis", wallet.fills ? "fills" : "snapshot"},
                           {"incomplete_start", visible.front().started_ms < coverage_start}});
    }
    return stories;
}

void world_wallet(Reader& reader, const Wallet& wallet, const PerformanceWindow& window, json& answer) {
    Smart& smart = reader.smart;
    const int64_t now_ms = reader.request.now_ms;
    const int64_t poll = smart.world.world_time(now_ms);
    const uint64_t h = mix(static_cast<uint64_t>(wallet.id) ^ 0xde7a11u);
    // Coverage starts one to ten whole days before the poll time, fixed per wallet.
    const int64_t coverage_start = poll - (1 + static_cast<int64_t>(h % 10)) * kDayMs;
    const std::string status = positions_status(wallet.id);

    std::vector<RoundResult> rounds;
    double held_ms = 0;
    const auto closed = smart.world.closed_episodes(wallet, window.start_ms, window.end_ms);
    for (const auto& episode : closed) {
        rounds.push_back({episode.close_ms, episode.pnl});
        held_ms += static_cast<double>(episode.close_ms - episode.start_ms);
    }
    // Without closed episodes, the holding time is estimated as 65% of the period: a six-hour
    // period gives 3.9 hours.
    const double avg_hours = closed.empty() ? static_cast<double>(wallet.period_s) * 0.65 / 3600
                                            : held_ms / static_cast<double>(closed.size()) / kHourMs;
    answer["wallet"] = wallet_record(wallet.id, reader.identity_of(wallet.id), wallet.observation_only,
                                     wallet.history_verified, avg_hours, wallet.fills, coverage_start, poll, nullptr);
    add_results(answer, rounds, window);

    json positions = json::array();
    // Pending and private wallets show no positions. Every position of this wallet shares the same
    // hash, so all get the same entry offset and leverage; positions whose market has no
    // instrument or price are dropped.
    if (status == "fresh" || status == "stale") {
        for (const auto& position : smart.world.positions(now_ms)) {
            if (position.wallet_id != wallet.id) continue;
            json item = position_json(smart, now_ms, smart.world.bases()[static_cast<size_t>(position.base)],
                                      position.side, position.value_usd, wallet.fills, h);
            if (!item.is_null()) positions.push_back(std::move(item));
        }
    }
    answer["positions"] = std::move(positions);
    answer["positions_status"] = status;
    answer["positions_updated_at"] = iso_time(status == "stale" ? poll - 2 * kHourMs : poll);
    answer["fills_sync"] = wallet.fills ? json{{"checked_through", iso_time(poll)}} : json(nullptr);
    answer["stories"] = stories_json(reader, wallet, status, coverage_start);

    // The actions come in ascending time order, so walking from the end gives the newest 50 of the
    // last seven days. The read cursor names the newest action even when more than 50 were found.
    auto actions = smart.world.wallet_actions(wallet, poll - kRecentActionsMs, now_ms);
    json recent = json::array();
    for (auto it = actions.rbegin(); it != actions.rend() && recent.size() < kMaxRecentActions; ++it) {
        recent.push_back(reader.action(*it));
    }
    answer["recent_actions"] = std::move(recent);
    answer["read_cursor"] =
        actions.empty() ? json(nullptr) : json{{"wallet_id", wallet.id}, {"action_id", actions.back().id}};
}

void fixture_wallet(Reader& reader, const WalletFixture& fixture, const PerformanceWindow& window, bool home,
                    json& answer) {
    Smart& smart = reader.smart;
    const int64_t now_ms = reader.request.now_ms;
    const int64_t poll = smart.world.world_time(now_ms);
    // One round a day at 10:00 Beijing time, its result from the repeating pattern.
    std::vector<RoundResult> rounds;
    // Rounds exist only on hyperliquid and only when the pattern is non-empty. The newest Beijing
    // day takes day_pnls[0], the day before takes day_pnls[1], and so on, wrapping around. With
    // {320, 0, 145.5}, the newest day gains 320, the day before has no round and the one before
    // that gains 145.5.
    if (home && !fixture.day_pnls.empty()) {
        const int64_t first = floor_div(window.start_ms + kBeijingOffsetMs, kDayMs);
        const int64_t last = floor_div(window.end_ms + kBeijingOffsetMs, kDayMs);
        for (int64_t day = first; day <= last; ++day) {
            const double pnl = fixture.day_pnls[static_cast<size_t>(last - day) % fixture.day_pnls.size()];
            // The value day*kDayMs minus eight hours is that Beijing midnight in UTC, so adding
            // ten hours lands at 02:00 UTC. Zero days produce no round. Rounds before the window
            // start or after its end are dropped later by the performance window test.
            if (pnl != 0) rounds.push_back({day * kDayMs - kBeijingOffsetMs + 10 * kHourMs, pnl});
        }
    }
    answer["wallet"] = wallet_record(fixture.id, nullptr, fixture.observation_only, fixture.history_verified,
                                     fixture.avg_hold_hours, true, poll - 30 * kDayMs, poll, nullptr);
    add_results(answer, rounds, window);
    json positions = json::array();
    // Unlike world wallets, the hash advances for each position, so each one gets its own entry
    // offset and leverage. Off hyperliquid the list is empty.
    uint64_t h = mix(static_cast<uint64_t>(fixture.id));
    for (const auto& position : home ? fixture.positions : std::vector<FixturePosition>{}) {
        json item = position_json(smart, now_ms, position.base, position.side, position.value_usd, true, h = mix(h));
        if (!item.is_null()) positions.push_back(std::move(item));
    }
    answer["positions"] = std::move(positions);
    answer["positions_status"] = "fresh";
    answer["positions_updated_at"] = iso_time(poll);
    answer["fills_sync"] = {{"checked_through", iso_time(poll)}};
    answer["stories"] = json::array();
    answer["recent_actions"] = json::array();
    answer["read_cursor"] = nullptr;
}

}  // namespace

json wallet_detail_json(Reader& reader, const DetailAsk& ask, const std::vector<Follow>& follows) {
    Smart& smart = reader.smart;
    json answer = json::object();
    answer["address"] = ask.address;
    answer["platform"] = ask.platform;
    // Runs first because it also writes subscribed and sub_id into the answer.
    answer["subscription"] = follow_state(ask, follows, answer);
    const PerformanceWindow window = window_of(smart, ask, reader.request.now_ms);
    const Wallet* wallet = smart.world.find_wallet(ask.address, ask.platform);
    // A fixture is consulted only when the world has no wallet at this address and venue.
    const WalletFixture* fixture = wallet ? nullptr : find_fixture(ask.address, ask.platform);
    auto platforms = smart.world.platforms_of(ask.address);
    // A fixture is listed on hyperliquid and on its other venues, after any venues where the world
    // knows the address.
    if (fixture) {
        platforms.emplace_back("hyperliquid");
        platforms.insert(platforms.end(), fixture->other_platforms.begin(), fixture->other_platforms.end());
    }
    answer["platforms"] = platforms;
    answer["in_db"] = wallet || fixture;
    if (wallet) {
        world_wallet(reader, *wallet, window, answer);
        answer["identity"] = answer["wallet"]["identity"];
    } else if (fixture) {
        fixture_wallet(reader, *fixture, window, ask.platform == "hyperliquid", answer);
        answer["identity"] = nullptr;
    } else {
        // An untracked wallet gets empty lists and no wallet record, performance series, fills
        // sync or update time.
        answer["identity"] = nullptr;
        answer["positions"] = json::array();
        answer["positions_status"] = "not_tracked";
        answer["stories"] = json::array();
        answer["recent_actions"] = json::array();
        answer["pnl_curve"] = json::array();
        answer["read_cursor"] = nullptr;
    }
    return answer;
}

}  // namespace qv::svc
