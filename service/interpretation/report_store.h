// The accounts' interpretation reports in SQLite: each with its board, analysis, packet and
// follow-up conversation, newest ids last.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "interpretation/interpreter.h"
#include "result.h"
#include "store/database.h"

namespace qv::svc {

// "<symbol>:<joint|timeframe>:<school>": a joint school's analysis covers every timeframe.
std::string board_key(const Board& board);

struct ReportRecord {
    int64_t id = 0;
    Board board;  // the board the report is about (after any period move)
    json analysis;
    json packet;
    json messages;  // [{role, text}]
    int64_t analyzed_at = 0;
    int64_t stored_at = 0;
    int64_t viewed_at = 0;
};

struct NewReport {
    Board board;
    std::string requested_key;  // board key of the request, for reuse within the window
    json analysis;
    json packet;
    json messages = json::array();
    int64_t analyzed_at = 0;
    int64_t stored_at = 0;
};

class ReportStore {
public:
    explicit ReportStore(Database& database) : m_database(database) {}

    Result<int64_t> add(int64_t user_id, const NewReport& report);
    // Only the account's own report.
    Result<std::optional<ReportRecord>> find(int64_t user_id, int64_t id);
    // The newest report requested for `key` and stored at or after `since_ms`.
    Result<std::optional<ReportRecord>> latest_for_board(int64_t user_id, const std::string& key, int64_t since_ms);
    // Up to `limit` reports below `before_id`, newest first.
    Result<std::vector<ReportRecord>> page(int64_t user_id, int64_t limit, std::optional<int64_t> before_id);
    Status append_messages(int64_t user_id, int64_t id, const json& messages);
    Status mark_viewed(int64_t user_id, int64_t id, int64_t now_ms);

private:
    Database& m_database;
};

}  // namespace qv::svc
