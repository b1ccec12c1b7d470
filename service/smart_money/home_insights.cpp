/*
 * Builds the home dashboard JSON for one reader. It takes the first 8 clues of a 60-minute window
 * and totals the observed positions per base into long and short sums. It adds the named actions
 * and the followed wallets' actions that ended within the last world-hour.
 */
#include "smart_money/home_insights.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qv::svc {

json home_insights_json(Reader& reader) {
    Smart& smart = reader.smart;
    json clues = clues_json(reader, 60, std::nullopt);
    if (clues.size() > 8) clues.erase(clues.begin() + 8, clues.end());
    struct Signal {
        double long_usd = 0, short_usd = 0;
        int64_t count = 0, observed = 0;
    };
    std::map<int, Signal> signals;
    for (const auto& position : smart.world.positions(reader.request.now_ms)) {
        // The map is keyed by base index, and each position adds its value to the side it holds.
        Signal& signal = signals[position.base];
        (position.side == Side::Long ? signal.long_usd : signal.short_usd) += position.value_usd;
        signal.count += 1;
        signal.observed = std::max(signal.observed, position.updated_ms);
    }
    json signal_map = json::object();
    for (const auto& [base, signal] : signals) {
        const double total = signal.long_usd + signal.short_usd;
        // The base index selects the coin's name from the world's base list, which becomes the
        // JSON key.
        signal_map[smart.world.bases()[static_cast<size_t>(base)]] = {
            {"long_usd", std::round(signal.long_usd * 100) / 100},
            {"short_usd", std::round(signal.short_usd * 100) / 100},
            {"position_count", signal.count},
            {"long_pct", total > 0 ? std::round(signal.long_usd / total * 1000) / 10 : 0},
            {"observed_at", iso_time(signal.observed)}};
    }
    json followed_actions = json::array();
    const int64_t from = smart.world.world_time(reader.request.now_ms) - 3'600'000;
    const auto& actions = smart.world.recent_actions(reader.request.now_ms);
    // The scan runs from the back and stops at the first action that ended at or before the
    // cutoff. This relies on later-ending actions sitting at the end of the list.
    for (auto it = actions.rbegin(); it != actions.rend() && it->ended_ms > from; ++it) {
        if (reader.followed.count(it->wallet_id)) followed_actions.push_back(reader.action(*it));
    }
    return {{"as_of", iso_time(smart.world.world_time(reader.request.now_ms))},
            {"clues", std::move(clues)},
            {"named_actions", named_actions_json(reader, 60, std::nullopt, 20)},
            {"signals", std::move(signal_map)},
            {"followed_actions", std::move(followed_actions)}};
}

}  // namespace qv::svc
