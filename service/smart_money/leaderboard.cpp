/*
 * Builds leaderboard rows from the world's wallets for a given venue and coin, then sorts them.
 * The "verified" tab keeps history-verified wallets with at least one episode and ranks them by
 * PnL. Any other tab keeps wallets that hold an observed position and ranks them by position
 * value. rank_items_json then turns one page of those rows into JSON.
 */
#include "smart_money/leaderboard.h"

#include <algorithm>
#include <map>

namespace qv::svc {

std::vector<RankRow> rank_rows(Smart& smart, const std::string& tab, int days,
                               const std::optional<std::string>& platform, std::optional<int> base, int64_t now_ms) {
    std::map<int64_t, const WalletPosition*> positions;
    // When a wallet appears in several positions, the last one listed replaces the earlier ones.
    for (const auto& position : smart.world.positions(now_ms)) positions[position.wallet_id] = &position;
    std::vector<RankRow> rows;
    for (const auto& wallet : smart.world.wallets()) {
        if (platform && wallet.platform != *platform) continue;
        auto held = positions.find(wallet.id);
        // Without a held position, the row shows zero value and the world time as its update time.
        RankRow row{&wallet, std::nullopt, 0, smart.world.world_time(now_ms)};
        if (held != positions.end()) {
            row.position_usd = held->second->value_usd;
            row.updated_ms = held->second->updated_ms;
        }
        // On the verified tab, the coin filter checks the wallet's traded bases, not its current
        // position.
        if (tab == "verified") {
            if (!wallet.history_verified) continue;
            if (base && std::find(wallet.bases.begin(), wallet.bases.end(), *base) == wallet.bases.end()) continue;
            row.performance = smart.world.performance(wallet, days, now_ms);
            if (row.performance->episodes == 0) continue;
        } else {
            if (held == positions.end()) continue;
            // On the position tab, the coin filter checks the base of the held position.
            // Performance is attached only for verified wallets.
            if (base && held->second->base != *base) continue;
            if (wallet.history_verified) row.performance = smart.world.performance(wallet, days, now_ms);
        }
        rows.push_back(row);
    }
    // Verified rows always carry performance, so reading it here is defined. Equal scores are
    // ordered by ascending wallet id, which keeps pages stable.
    std::sort(rows.begin(), rows.end(), [&tab](const RankRow& a, const RankRow& b) {
        const double x = tab == "verified" ? a.performance->pnl : a.position_usd;
        const double y = tab == "verified" ? b.performance->pnl : b.position_usd;
        return x != y ? x > y : a.wallet->id < b.wallet->id;
    });
    return rows;
}

json rank_items_json(Reader& reader, const std::vector<RankRow>& rows, int64_t offset, int limit) {
    json items = json::array();
    // An offset past the end gives an empty page.
    for (size_t i = static_cast<size_t>(offset); i < rows.size() && items.size() < static_cast<size_t>(limit); ++i) {
        const RankRow& row = rows[i];
        // Rows without performance output JSON null.
        json performance = nullptr;
        if (row.performance) {
            performance = {{"pnl", row.performance->pnl},
                           {"win_rate", row.performance->win_rate},
                           {"episodes", row.performance->episodes}};
        }
        items.push_back({{"id", row.wallet->id},
                         {"address", row.wallet->address},
                         {"platform", row.wallet->platform},
                         {"identity", reader.identity_of(row.wallet->id)},
                         {"entity_type", row.wallet->vault ? "vault" : "trader"},
                         {"performance", std::move(performance)},
                         {"observed_position_usd", row.position_usd},
                         {"positions_updated_at", iso_time(row.updated_ms)},
                         {"followed", reader.followed.count(row.wallet->id) > 0}});
    }
    return items;
}

}  // namespace qv::svc
