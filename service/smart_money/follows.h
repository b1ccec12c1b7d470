// Followed wallets per account with their alert settings, and the read position per
// followed wallet, in SQLite. Every query names the account: one account never reaches
// another's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result.h"
#include "store/database.h"

namespace qv::svc {

struct Follow {
    int64_t id = 0;
    std::string address;
    std::string platform;
    std::optional<int64_t> wallet_id;  // none: an address the world does not track
    double min_amount_usd = 10'000;
    bool in_app_enabled = true;
    std::vector<std::string> notify_kinds;
    int64_t created_at = 0;
    int64_t seen_action_id = 0;  // actions up to this id are read
};

inline constexpr int64_t kMaxFollows = 200;

class FollowStore {
public:
    explicit FollowStore(Database& database) : m_database(database) {}

    Result<std::vector<Follow>> list(int64_t user_id);
    Result<std::optional<Follow>> find(int64_t user_id, int64_t follow_id);
    // Adds the follow, or answers the existing one for the same address and platform.
    Result<Follow> add(int64_t user_id, const Follow& follow);
    Result<bool> update(int64_t user_id, const Follow& follow);
    Result<bool> remove(int64_t user_id, int64_t follow_id);
    // Moves the read position forward (never back).
    Status mark_seen(int64_t user_id, int64_t wallet_id, int64_t action_id);

private:
    Database& m_database;
};

}  // namespace qv::svc
