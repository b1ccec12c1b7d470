/*
 * Collects the world's recent actions that ended within the last 24 world-hours and pass every set
 * filter, as pointers into the world's recent-action list, then sorts them. The filters read both
 * the action and its wallet, and the followed set comes from the reader.
 */
#include "smart_money/feed.h"

#include <algorithm>

namespace qv::svc {
namespace {

constexpr int64_t kFeedWindowMs = 24 * 3'600'000LL;

}  // namespace

std::vector<const WalletAction*> feed_matches(Reader& reader, const FeedFilter& filter, bool important) {
    Smart& smart = reader.smart;
    // An action counts only when it ended strictly after this point, one day before the world
    // time.
    const int64_t from = smart.world.world_time(reader.request.now_ms) - kFeedWindowMs;
    std::vector<const WalletAction*> matching;
    for (const auto& action : smart.world.recent_actions(reader.request.now_ms)) {
        const Wallet& wallet = *smart.world.wallet(action.wallet_id);
        if (action.ended_ms <= from || action.amount_usd < filter.min_amount) continue;
        if (filter.platform && wallet.platform != *filter.platform) continue;
        if (filter.base && action.base != *filter.base) continue;
        if (filter.only_verified && !wallet.history_verified) continue;
        if (filter.only_followed && !reader.followed.count(wallet.id)) continue;
        // The open-only filter keeps both openings and additions.
        if (filter.only_open && action.kind != ActionKind::Open && action.kind != ActionKind::Add) continue;
        matching.push_back(&action);
    }
    // Important order is largest amount first, with ties going to the higher id. Otherwise the
    // order is by id alone, highest first.
    std::sort(matching.begin(), matching.end(), [important](const WalletAction* a, const WalletAction* b) {
        if (important && a->amount_usd != b->amount_usd) return a->amount_usd > b->amount_usd;
        return a->id > b->id;
    });
    return matching;
}

}  // namespace qv::svc
