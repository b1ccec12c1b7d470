/*
 * Stores identities in SQLite. ensure_seeded writes 40 fixed identities once and records a flag in
 * smart_state, so later calls do nothing. by_wallet reads every row and keeps one per wallet, and
 * find reads one by id. from_row turns a row into an Identity.
 */
#include "smart_money/identities.h"

namespace qv::svc {
namespace {

constexpr int64_t kDayMs = 86'400'000;
// 8 heads times 5 tails gives 40 distinct names, one for each seeded index.
constexpr const char* kNameHeads[] = {"北辰", "远山", "青石", "星河", "海燕", "白塔", "赤松", "长风"};
constexpr const char* kNameTails[] = {"资本", "基金", "做市", "交易组", "金库"};

Identity from_row(const Row& row) {
    Identity identity;
    identity.id = row.integer(0);
    identity.wallet_id = row.integer(1);
    identity.name = row.text(2);
    identity.status = row.text(3);
    identity.revision = row.integer(4);
    identity.verified_at = row.integer(5);
    identity.updated_at = row.integer(6);
    identity.review_due_at = row.integer(7);
    identity.notes = row.text(8);
    // Parsing does not throw. Anything but an array is replaced by an empty array.
    identity.sources = nlohmann::json::parse(row.text(9), nullptr, false);
    if (!identity.sources.is_array()) identity.sources = nlohmann::json::array();
    return identity;
}

constexpr const char* kColumns =
    "SELECT id, wallet_id, name, status, revision, verified_at, updated_at, review_due_at, notes, sources "
    "FROM smart_identities";

}  // namespace

// Spaced wallet ids: index 0 maps to 7, and index 1 maps to 134.
int64_t seeded_identity_wallet(int64_t index) { return 7 + index * 127; }

std::string identity_status_text(const std::string& status) {
    if (status == "confirmed") return "已核实";
    if (status == "reported") return "公开报道";
    if (status == "suspected") return "疑似";
    if (status == "withdrawn") return "已撤回";
    return "未知";
}

Status IdentityStore::ensure_seeded(int64_t now_ms) {
    auto seeded = m_database.query_one("SELECT value FROM smart_state WHERE key = 'identities_seeded'");
    if (!seeded) return seeded.error();
    // Any row under the flag key counts as seeded, whatever its value.
    if (*seeded) return Ok{};
    for (int64_t i = 0; i < kSeededIdentities; ++i) {
        // The head comes from i % 8 and the tail from i / 8, so i = 9 uses head 1 with tail 1.
        const std::string name = std::string(kNameHeads[i % 8]) + kNameTails[i / 8];
        // One of each special case: suspected, past its review date, withdrawn.
        std::string status = i % 3 == 2 ? "reported" : "confirmed";
        int64_t review_due = now_ms + 180 * kDayMs;
        if (i == 3) status = "suspected";
        if (i == 5) review_due = now_ms - kDayMs;
        if (i == 8) status = "withdrawn";
        const nlohmann::json sources = nlohmann::json::array(
            {{{"title", name + " 公开地址声明"}, {"url", "https://example.org/identities/" + std::to_string(i + 1)}}});
        auto inserted = m_database.execute(
            "INSERT INTO smart_identities (id, wallet_id, name, status, revision, verified_at, updated_at, "
            "review_due_at, notes, sources) VALUES (?, ?, ?, ?, 1, ?, ?, ?, ?, ?)",
            {i + 1, seeded_identity_wallet(i), name, status, now_ms - 20 * kDayMs, now_ms - 20 * kDayMs, review_due,
             "地址归属依据公开声明与链上转账记录核对。", sources.dump()});
        if (!inserted) return inserted.error();
    }
    // The flag is written only after all 40 inserts succeed.
    auto marked = m_database.execute("INSERT INTO smart_state (key, value) VALUES ('identities_seeded', '1')");
    if (!marked) return marked.error();
    return Ok{};
}

Result<std::map<int64_t, Identity>> IdentityStore::by_wallet() {
    // Rows come in ascending revision within each wallet, and later rows overwrite earlier ones in
    // the map. The highest revision wins, and on a tie the larger id wins.
    auto rows = m_database.query(std::string(kColumns) + " ORDER BY wallet_id, revision, id");
    if (!rows) return rows.error();
    std::map<int64_t, Identity> identities;
    for (const Row& row : *rows) {
        Identity identity = from_row(row);
        identities[identity.wallet_id] = std::move(identity);
    }
    return identities;
}

Result<std::optional<Identity>> IdentityStore::find(int64_t id) {
    auto row = m_database.query_one(std::string(kColumns) + " WHERE id = ?", {id});
    if (!row) return row.error();
    if (!*row) return std::optional<Identity>{};
    return std::optional<Identity>{from_row(**row)};
}

}  // namespace qv::svc
