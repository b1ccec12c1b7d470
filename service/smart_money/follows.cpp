/*
 * Keeps per-account follows and read positions in SQLite. Each statement binds the user id, and
 * find, update and remove also bind the follow id. kSelect left-joins smart_seen so each follow
 * carries its read position, and from_row turns that row into a Follow. Amounts are stored as
 * whole cents and notify kinds as JSON text, and both are converted back on read. add first looks
 * for the same address and platform, and inserts only when none is found.
 */
#include "smart_money/follows.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::svc {
namespace {

// COALESCE turns a missing smart_seen row into a read position of 0.
constexpr const char* kSelect =
    "SELECT f.id, f.address, f.platform, f.wallet_id, f.min_amount_cents, f.in_app_enabled, f.notify_kinds, "
    "f.created_at, COALESCE(s.action_id, 0) FROM smart_follows f "
    "LEFT JOIN smart_seen s ON s.user_id = f.user_id AND s.wallet_id = f.wallet_id WHERE f.user_id = ?";

// Rounds to the nearest cent, so 10000.5 dollars becomes 1000050.
int64_t to_cents(double usd) { return static_cast<int64_t>(std::llround(usd * 100)); }

Follow from_row(const Row& row) {
    Follow follow;
    follow.id = row.integer(0);
    follow.address = row.text(1);
    follow.platform = row.text(2);
    // A null wallet_id leaves wallet_id empty, which marks an untracked address.
    if (!row.is_null(3)) follow.wallet_id = row.integer(3);
    follow.min_amount_usd = static_cast<double>(row.integer(4)) / 100.0;
    follow.in_app_enabled = row.integer(5) != 0;
    // Parsing does not throw. Text that is not a JSON array gives no kinds, and entries that are
    // not strings are dropped.
    const auto kinds = nlohmann::json::parse(row.text(6), nullptr, false);
    if (kinds.is_array()) {
        for (const auto& kind : kinds)
            if (kind.is_string()) follow.notify_kinds.push_back(kind.get<std::string>());
    }
    follow.created_at = row.integer(7);
    follow.seen_action_id = row.integer(8);
    return follow;
}

}  // namespace

Result<std::vector<Follow>> FollowStore::list(int64_t user_id) {
    auto rows = m_database.query(std::string(kSelect) + " ORDER BY f.id", {user_id});
    if (!rows) return rows.error();
    std::vector<Follow> follows;
    for (const Row& row : *rows) follows.push_back(from_row(row));
    return follows;
}

Result<std::optional<Follow>> FollowStore::find(int64_t user_id, int64_t follow_id) {
    auto row = m_database.query_one(std::string(kSelect) + " AND f.id = ?", {user_id, follow_id});
    if (!row) return row.error();
    if (!*row) return std::optional<Follow>{};
    return std::optional<Follow>{from_row(**row)};
}

Result<Follow> FollowStore::add(int64_t user_id, const Follow& follow) {
    auto existing = m_database.query_one(std::string(kSelect) + " AND f.address = ? AND f.platform = ?",
                                         {user_id, follow.address, follow.platform});
    if (!existing) return existing.error();
    // An existing follow is returned as stored, and the settings passed in are ignored.
    if (*existing) return from_row(**existing);
    auto inserted = m_database.execute(
        "INSERT INTO smart_follows (user_id, address, platform, wallet_id, min_amount_cents, in_app_enabled, "
        "notify_kinds, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {user_id, follow.address, follow.platform, follow.wallet_id ? SqlValue(*follow.wallet_id) : SqlValue(nullptr),
         to_cents(follow.min_amount_usd), int64_t{follow.in_app_enabled ? 1 : 0},
         nlohmann::json(follow.notify_kinds).dump(), follow.created_at});
    if (!inserted) return inserted.error();
    // The new row is read back through find, so the caller gets its assigned id and joined read
    // position.
    auto added = find(user_id, m_database.last_insert_id());
    if (!added) return added.error();
    if (!*added) return fail("the new follow was not found");
    return **added;
}

Result<bool> FollowStore::update(int64_t user_id, const Follow& follow) {
    auto changed = m_database.execute(
        "UPDATE smart_follows SET min_amount_cents = ?, in_app_enabled = ?, notify_kinds = ? WHERE user_id = ? AND id "
        "= ?",
        {to_cents(follow.min_amount_usd), int64_t{follow.in_app_enabled ? 1 : 0},
         nlohmann::json(follow.notify_kinds).dump(), user_id, follow.id});
    if (!changed) return changed.error();
    // A result of false means no row matched this user and id, including a follow that belongs to
    // another account.
    return *changed > 0;
}

Result<bool> FollowStore::remove(int64_t user_id, int64_t follow_id) {
    auto changed = m_database.execute("DELETE FROM smart_follows WHERE user_id = ? AND id = ?", {user_id, follow_id});
    if (!changed) return changed.error();
    return *changed > 0;
}

Status FollowStore::mark_seen(int64_t user_id, int64_t wallet_id, int64_t action_id) {
    // The upsert keeps the larger id, so if 50 is stored, marking 40 leaves 50.
    auto stored = m_database.execute(
        "INSERT INTO smart_seen (user_id, wallet_id, action_id) VALUES (?, ?, ?) ON CONFLICT(user_id, wallet_id) "
        "DO UPDATE SET action_id = MAX(action_id, excluded.action_id)",
        {user_id, wallet_id, action_id});
    if (!stored) return stored.error();
    return Ok{};
}

}  // namespace qv::svc
