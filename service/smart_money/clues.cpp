/*
 * Finds clues where two or more wallets opened or added to positions on the same base within the
 * last window_min minutes of world time. Actions are summed into one member per wallet and side
 * for each base, and bases with at least two wallets become clues, labelled by whether both sides
 * are present and by window length. Clues are ranked by total size, cut to kMaxClues while always
 * keeping the world's boundary bases, and returned newest first.
 */
#include "smart_money/clues.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace qv::svc {

std::vector<Clue> find_clues(SmartWorld& world, int window_min, std::optional<int> base, int64_t now_ms) {
    const int64_t until = world.world_time(now_ms);
    const int64_t from = until - int64_t{window_min} * 60'000;
    std::map<int, std::map<std::pair<int64_t, Side>, ClueMember>> by_base;
    for (const auto& action : world.recent_actions(now_ms)) {
        // The window is (from, until]: an action ending exactly at from is left out, while one
        // ending at until is kept.
        if (action.ended_ms <= from || action.ended_ms > until) continue;
        if (action.kind != ActionKind::Open && action.kind != ActionKind::Add) continue;
        if (base && action.base != *base) continue;
        // Keyed by wallet and side, so a wallet adding on both sides of one base yields two
        // members.
        ClueMember& member = by_base[action.base][{action.wallet_id, action.side}];
        member.wallet_id = action.wallet_id;
        member.side = action.side;
        // Dollars become whole cents by rounding, so 10.5 gives 1050 and a product landing just
        // under a whole cent is not cut down.
        member.amount_cents += std::llround(action.amount_usd * 100);
        member.latest_ms = std::max(member.latest_ms, action.ended_ms);
        member.actions += 1;
    }
    std::vector<Clue> clues;
    for (auto& [clue_base, members] : by_base) {
        std::set<int64_t> wallets;
        Clue clue;
        clue.base = clue_base;
        clue.window_min = window_min;
        clue.started_ms = INT64_MAX;
        for (auto& [key, member] : members) {
            wallets.insert(member.wallet_id);
            (member.side == Side::Long ? clue.long_cents : clue.short_cents) += member.amount_cents;
            clue.latest_ms = std::max(clue.latest_ms, member.latest_ms);
            clue.members.push_back(member);
        }
        // Counts distinct wallets, not members, so one wallet on both sides is still one wallet
        // and gives no clue.
        if (wallets.size() < 2) continue;
        // Members keep only their latest time, so the clue's start needs a second pass over this
        // base's opens and adds in the same window.
        for (const auto& action : world.recent_actions(now_ms)) {
            if (action.base == clue_base && action.ended_ms > from && action.ended_ms <= until &&
                (action.kind == ActionKind::Open || action.kind == ActionKind::Add)) {
                clue.started_ms = std::min(clue.started_ms, action.started_ms);
            }
        }
        const bool both_sides = clue.long_cents > 0 && clue.short_cents > 0;
        // A clue with both sides present is a divergence; otherwise windows of 1440 minutes or
        // more are persistent and shorter ones are same_direction. Equal sides give Long.
        clue.kind = both_sides ? "divergence" : window_min >= 1440 ? "persistent" : "same_direction";
        clue.direction = clue.long_cents >= clue.short_cents ? Side::Long : Side::Short;
        clue.id = "clue-" + std::to_string(window_min) + "-" + world.bases()[static_cast<size_t>(clue_base)] + "-" +
                  clue.kind;
        std::sort(clue.members.begin(), clue.members.end(), [](const auto& a, const auto& b) {
            return a.amount_cents != b.amount_cents ? a.amount_cents > b.amount_cents : a.wallet_id < b.wallet_id;
        });
        clues.push_back(std::move(clue));
    }
    // The largest, plus the exact-ratio bases, then newest first.
    std::sort(clues.begin(), clues.end(), [](const Clue& a, const Clue& b) {
        const int64_t x = a.long_cents + a.short_cents, y = b.long_cents + b.short_cents;
        return x != y ? x > y : a.base < b.base;
    });
    const auto& reserved = world.boundary_bases();
    std::vector<Clue> kept;
    for (auto& clue : clues) {
        const bool boundary = std::find(reserved.begin(), reserved.end(), clue.base) != reserved.end();
        // Boundary bases are always kept and still take up places, so once kept reaches kMaxClues
        // only boundary clues are added.
        if (boundary || kept.size() < kMaxClues) kept.push_back(std::move(clue));
    }
    std::sort(kept.begin(), kept.end(), [](const Clue& a, const Clue& b) {
        return a.latest_ms != b.latest_ms ? a.latest_ms > b.latest_ms : a.id < b.id;
    });
    return kept;
}

}  // namespace qv::svc
