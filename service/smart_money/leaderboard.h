// The wallet leaderboard: verified history ranked by realised PnL, or observed positions ranked
// by size, filtered by venue and coin; and the rows of one page as the answer lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "smart_money/answers.h"

namespace qv::svc {

struct RankRow {
    const Wallet* wallet;
    std::optional<WalletPerformance> performance;
    double position_usd = 0;
    int64_t updated_ms = 0;
};

std::vector<RankRow> rank_rows(Smart& smart, const std::string& tab, int days,
                               const std::optional<std::string>& platform, std::optional<int> base, int64_t now_ms);

// Up to limit rows from offset.
json rank_items_json(Reader& reader, const std::vector<RankRow>& rows, int64_t offset, int limit);

}  // namespace qv::svc
