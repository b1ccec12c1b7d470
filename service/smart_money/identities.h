// Known actors behind wallets, kept in SQLite: seeded once at the first smart-money
// request, afterwards edited in place (sqlite3 on the data folder's service.db, table
// smart_identities) and read fresh on every request.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "result.h"
#include "store/database.h"

namespace qv::svc {

struct Identity {
    int64_t id = 0;
    int64_t wallet_id = 0;
    std::string name;
    std::string status;  // confirmed | reported | suspected | withdrawn
    int64_t revision = 1;
    int64_t verified_at = 0;
    int64_t updated_at = 0;
    int64_t review_due_at = 0;
    std::string notes;
    nlohmann::json sources = nlohmann::json::array();  // [{title, url}]
};

inline constexpr int64_t kSeededIdentities = 40;

class IdentityStore {
public:
    explicit IdentityStore(Database& database) : m_database(database) {}

    // Seeds the identities the first time (times relative to `now_ms`).
    Status ensure_seeded(int64_t now_ms);
    // All identities by wallet id (the newest revision when a wallet has several).
    Result<std::map<int64_t, Identity>> by_wallet();
    Result<std::optional<Identity>> find(int64_t id);

private:
    Database& m_database;
};

// The service's label for a status.
std::string identity_status_text(const std::string& status);
// The wallet that seeded identity `index` (0-based) belongs to.
int64_t seeded_identity_wallet(int64_t index);

}  // namespace qv::svc
