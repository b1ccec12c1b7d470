/*
 * Turns smart-money world records into the JSON answers a request returns. open_reader seeds
 * identities first, then loads the identity map and the account's follows into a Reader, and the
 * Reader's methods render actions, named actions and clues by looking up each wallet's identity
 * and followed flag in those preloaded sets. Follow records take their latest action and unread
 * count from a seven-day lookback, total_unread sums those counts over an account, and
 * sources_json counts tracked and verified wallets per platform. Displayed texts go through
 * hostile.wrap, which prepends test markup only when that setting is on.
 */
#include "smart_money/answers.h"

#include <algorithm>
#include <set>

#include "smart_money/platforms.h"

namespace qv::svc {
namespace {

// 7 × 86,400,000 = 604,800,000 ms; unread counts and latest actions only look this far back from
// world time.
constexpr int64_t kUnreadLookbackMs = 7 * 86'400'000LL;
constexpr const char* kClueBasis =
    "依据窗口内的开仓与加仓动作：Hyperliquid 取成交记录，其他平台取持仓快照估算；金额为原始美元金额。";

// The position a client sends back to mark a wallet's actions as read.
json read_cursor(int64_t wallet_id, int64_t action_id) { return {{"wallet_id", wallet_id}, {"action_id", action_id}}; }

}  // namespace

// Rows follow ActionKind's integer value and columns follow the side, with Long in column 0 and
// any other side in column 1; a kind of value 2 with Side::Short reads kTexts[2][1].
const char* action_text(ActionKind kind, Side side) {
    static const char* kTexts[4][2] = {{"开多", "开空"}, {"加多", "加空"}, {"减多", "减空"}, {"平多", "平空"}};
    return kTexts[static_cast<int>(kind)][side == Side::Long ? 0 : 1];
}

json identity_json(const Smart& smart, const Identity& identity) {
    // A withdrawn label is not shown anywhere: its name is not handed out.
    json name = identity.status == "withdrawn"
                    ? json(nullptr)
                    : json(smart.hostile.wrap(identity.name, "<img src=x onerror=\"alert('name')\">"));
    return {{"id", identity.id},
            {"name", std::move(name)},
            {"status", identity.status},
            {"status_text", identity_status_text(identity.status)},
            {"revision", identity.revision},
            {"verified_at", iso_time(identity.verified_at)},
            {"updated_at", iso_time(identity.updated_at)},
            {"review_due_at", iso_time(identity.review_due_at)}};
}

// Wallets missing from this request's identity map get null instead of an identity object.
json Reader::identity_of(int64_t wallet_id) const {
    auto it = identities.find(wallet_id);
    return it == identities.end() ? json(nullptr) : identity_json(smart, it->second);
}
json Reader::action(const WalletAction& action) {
    const Wallet& wallet = *smart.world.wallet(action.wallet_id);
    // poll is the world's current time: fills wallets report observed_at at the action's end,
    // snapshot wallets at this poll time, and every action reports it as last_poll_at.
    const int64_t poll = smart.world.world_time(request.now_ms);
    // duration_min truncates by integer division, so an action lasting 150,000 ms reports 2
    // minutes; followed is read from the follows loaded by open_reader.
    return {{"id", action.id},
            {"wallet_id", wallet.id},
            {"address", wallet.address},
            {"platform", wallet.platform},
            {"identity", identity_of(wallet.id)},
            {"symbol", smart.world.bases()[static_cast<size_t>(action.base)]},
            {"side", side_name(action.side)},
            {"action", action_name(action.kind)},
            {"action_text", smart.hostile.wrap(action_text(action.kind, action.side), "<b onmouseover=alert(1)>")},
            {"amount_usd", action.amount_usd},
            {"pos_before_usd", action.pos_before_usd},
            {"pos_after_usd", action.pos_after_usd},
            {"started_at", iso_time(action.started_ms)},
            {"ended_at", iso_time(action.ended_ms)},
            {"observed_at", iso_time(wallet.fills ? action.ended_ms : poll)},
            {"last_poll_at", iso_time(poll)},
            {"evidence_type", wallet.fills ? "fills" : "snapshot"},
            {"fill_count", action.fill_count},
            {"duration_min", (action.ended_ms - action.started_ms) / 60'000},
            {"observation_only", wallet.observation_only},
            {"history_verified", wallet.history_verified},
            {"followed", followed.count(wallet.id) > 0}};
}
// Same record as action, without the eight position, polling and verification fields listed below.
json Reader::named_action(const WalletAction& record) {
    json item = action(record);
    for (const char* extra : {"pos_before_usd", "pos_after_usd", "observed_at", "last_poll_at", "fill_count",
                              "duration_min", "observation_only", "history_verified"}) {
        item.erase(extra);
    }
    return item;
}
json Reader::clue(const Clue& clue) {
    // Addresses and wallet ids are counted in separate sets, and an address with members on both
    // sides lands in both side sets, so the long and short counts can add up to more than
    // address_count.
    std::set<std::string> addresses, long_addresses, short_addresses, followed_addresses;
    std::set<int64_t> wallets;
    json members = json::array();
    for (const auto& member : clue.members) {
        const Wallet& wallet = *smart.world.wallet(member.wallet_id);
        addresses.insert(wallet.address);
        wallets.insert(wallet.id);
        (member.side == Side::Long ? long_addresses : short_addresses).insert(wallet.address);
        const bool is_followed = followed.count(wallet.id) > 0;
        if (is_followed) followed_addresses.insert(wallet.address);
        // The cap is checked after counting, so every count, including followed_count, covers all
        // members while the members list stops at kMaxClueMembers.
        if (members.size() >= kMaxClueMembers) continue;
        members.push_back({{"wallet_id", wallet.id},
                           {"address", wallet.address},
                           {"platform", wallet.platform},
                           {"side", side_name(member.side)},
                           {"amount_usd", static_cast<double>(member.amount_cents) / 100.0},
                           {"latest_at", iso_time(member.latest_ms)},
                           {"actions", member.actions},
                           {"evidence_type", wallet.fills ? "fills" : "snapshot"},
                           {"identity", identity_of(wallet.id)},
                           {"followed", is_followed}});
    }
    const std::string& symbol = smart.world.bases()[static_cast<size_t>(clue.base)];
    std::string title;
    // Divergence titles give the address count and symbol; other kinds pick their wording by
    // whether the clue is persistent and by its direction.
    if (clue.kind == "divergence") {
        title = std::to_string(addresses.size()) + " 个地址在 " + symbol + " 两侧增仓";
    } else {
        title = std::to_string(addresses.size()) + " 个地址" + (clue.kind == "persistent" ? "持续" : "同向") +
                (clue.direction == Side::Long ? "加多 " : "加空 ") + symbol;
    }
    // amount_usd sums both sides' cents: 500,000 long and 250,000 short give 7500.0.
    return {{"id", clue.id},
            {"kind", clue.kind},
            {"symbol", symbol},
            {"direction", side_name(clue.direction)},
            {"window_min", clue.window_min},
            {"address_count", addresses.size()},
            {"wallet_count", wallets.size()},
            {"long_address_count", long_addresses.size()},
            {"short_address_count", short_addresses.size()},
            {"long_amount_usd", static_cast<double>(clue.long_cents) / 100.0},
            {"short_amount_usd", static_cast<double>(clue.short_cents) / 100.0},
            {"amount_usd", static_cast<double>(clue.long_cents + clue.short_cents) / 100.0},
            {"latest_at", iso_time(clue.latest_ms)},
            {"started_at", iso_time(clue.started_ms)},
            {"title", smart.hostile.wrap(title, "<img src=x onerror=\"alert('title')\">")},
            {"basis", smart.hostile.wrap(kClueBasis, "<script>alert('basis')</script>")},
            {"followed_count", followed_addresses.size()},
            {"members", std::move(members)}};
}

// Loads what every answer needs: seeded identities and the account's followed wallets.
std::optional<Reader> open_reader(Smart& smart, const Request& request, Response& failure) {
    // Identities are seeded before by_wallet is read so the map includes them; each failing store
    // call puts an internal_failure response in failure and returns nullopt.
    if (auto seeded = smart.identities.ensure_seeded(request.now_ms); !seeded) {
        failure = internal_failure(smart.context, seeded.error());
        return std::nullopt;
    }
    auto identities = smart.identities.by_wallet();
    if (!identities) {
        failure = internal_failure(smart.context, identities.error());
        return std::nullopt;
    }
    auto follows = smart.follows.list(*request.user_id);
    if (!follows) {
        failure = internal_failure(smart.context, follows.error());
        return std::nullopt;
    }
    // followed starts empty, and only follows that carry a wallet_id add to it.
    Reader reader{smart, request, std::move(*identities), {}};
    for (const auto& follow : *follows)
        if (follow.wallet_id) reader.followed.insert(*follow.wallet_id);
    return reader;
}

// Later actions of the followed wallet that meet its amount and kinds and are not read.
int64_t unread_count(Smart& smart, const Follow& follow, int64_t now_ms) {
    // A follow with in-app notices off, with no wallet_id, or whose wallet is not in the world
    // counts zero.
    if (!follow.in_app_enabled || !follow.wallet_id) return 0;
    const Wallet* wallet = smart.world.wallet(*follow.wallet_id);
    if (!wallet) return 0;
    // Counting starts at whichever is later: the follow's creation time or world time minus seven
    // days.
    const int64_t from = std::max(follow.created_at, smart.world.world_time(now_ms) - kUnreadLookbackMs);
    int64_t count = 0;
    for (const auto& action : smart.world.wallet_actions(*wallet, from, now_ms)) {
        // An action counts only if its id is above seen_action_id, its amount reaches
        // min_amount_usd and its kind name is in notify_kinds.
        if (action.id <= follow.seen_action_id || action.amount_usd < follow.min_amount_usd) continue;
        const std::string kind = action_name(action.kind);
        if (std::find(follow.notify_kinds.begin(), follow.notify_kinds.end(), kind) == follow.notify_kinds.end()) {
            continue;
        }
        ++count;
    }
    return count;
}

json follow_json(Reader& reader, const Follow& follow) {
    Smart& smart = reader.smart;
    json latest = nullptr;
    int64_t latest_id = 0;
    // latest stays null when the follow has no wallet or no action in the lookback; otherwise the
    // last action returned is rendered.
    if (follow.wallet_id) {
        if (const Wallet* wallet = smart.world.wallet(*follow.wallet_id)) {
            const auto actions = smart.world.wallet_actions(
                *wallet, smart.world.world_time(reader.request.now_ms) - kUnreadLookbackMs, reader.request.now_ms);
            if (!actions.empty()) {
                latest = reader.action(actions.back());
                latest_id = actions.back().id;
            }
        }
    }
    // The read cursor takes the larger of the latest action id and seen_action_id, so it never
    // points below what is already marked read; it is null for a follow without a wallet.
    return {
        {"id", follow.id},
        {"wallet",
         {{"id", follow.wallet_id ? json(*follow.wallet_id) : json(nullptr)},
          {"address", follow.address},
          {"platform", follow.platform},
          {"identity", follow.wallet_id ? reader.identity_of(*follow.wallet_id) : json(nullptr)}}},
        {"wallet_id", follow.wallet_id ? json(*follow.wallet_id) : json(nullptr)},
        {"unread", unread_count(smart, follow, reader.request.now_ms)},
        {"latest_action", std::move(latest)},
        {"in_app_enabled", follow.in_app_enabled},
        {"min_amount_usd", follow.min_amount_usd},
        {"notify_kinds", follow.notify_kinds},
        {"read_cursor",
         follow.wallet_id ? read_cursor(*follow.wallet_id, std::max(latest_id, follow.seen_action_id)) : json(nullptr)},
        {"created_at", iso_time(follow.created_at)}};
}

// On a store failure this sets failure and failed and returns 0, so callers must test failed,
// since 0 is also an ordinary total.
int64_t total_unread(Smart& smart, int64_t user_id, int64_t now_ms, Response& failure, bool& failed) {
    auto follows = smart.follows.list(user_id);
    if (!follows) {
        failure = internal_failure(smart.context, follows.error());
        failed = true;
        return 0;
    }
    int64_t total = 0;
    for (const auto& follow : *follows) total += unread_count(smart, follow, now_ms);
    return total;
}

json sources_json(Smart& smart, int64_t now_ms) {
    json sources = json::array();
    const std::string updated = iso_time(smart.world.world_time(now_ms));
    // Scans every wallet once for each platform in kPlatforms, counting tracked and
    // history-verified wallets; all platforms share one updated_at.
    for (const auto& platform : kPlatforms) {
        int64_t tracked = 0, verified = 0;
        for (const auto& wallet : smart.world.wallets()) {
            if (wallet.platform != platform.id) continue;
            ++tracked;
            verified += wallet.history_verified ? 1 : 0;
        }
        // fresh is tracked minus tracked / 40 in integer arithmetic: 100 tracked gives 100 - 2 =
        // 98, and 39 tracked gives 39 - 0 = 39.
        const int64_t fresh = tracked - tracked / 40;
        // Only hyperliquid reports fresh as scanned_recently; every other platform reports 0.
        const bool fills = platform.id == "hyperliquid";
        sources.push_back({{"platform", platform.id},
                           {"label", platform.label},
                           {"fresh", fresh},
                           {"tracked", tracked},
                           {"updated_at", updated},
                           {"fills", {{"scanned_recently", fills ? fresh : 0}}},
                           {"history", {{"complete", verified}}}});
    }
    return sources;
}

json clues_json(Reader& reader, int window_min, std::optional<int> base) {
    json clues = json::array();
    for (const auto& clue : find_clues(reader.smart.world, window_min, base, reader.request.now_ms)) {
        clues.push_back(reader.clue(clue));
    }
    return clues;
}

json named_actions_json(Reader& reader, int window_min, std::optional<int> base, size_t limit) {
    Smart& smart = reader.smart;
    // The window starts window_min minutes before world time; for example, 60 gives 3,600,000 ms.
    const int64_t from = smart.world.world_time(reader.request.now_ms) - int64_t{window_min} * 60'000;
    const auto& actions = smart.world.recent_actions(reader.request.now_ms);
    json items = json::array();
    // Walks from the back and breaks at the first action that ended at or before from, which
    // treats recent_actions as ordered with the newest last; limit counts only the items kept.
    for (auto it = actions.rbegin(); it != actions.rend() && items.size() < limit; ++it) {
        if (it->ended_ms <= from) break;
        if (base && it->base != *base) continue;
        // Only wallets with an identity in this request's map are listed.
        if (!reader.identities.count(it->wallet_id)) continue;
        items.push_back(reader.named_action(*it));
    }
    return items;
}

}  // namespace qv::svc
