/*
 * Keeps each account's interpretation reports as rows of a reports table, with the analysis,
 * packet and messages stored as JSON text. Every read uses the same column list and turns a row
 * into a ReportRecord through to_record, so the order in kColumns and the indices in to_record
 * must change together. Every query and update filters on user_id, so one account never reads or
 * changes another's rows. Writes serialise through stored_text. Reads go through parse_stored,
 * which falls back to an empty object or array when the stored text does not parse.
 */
#include "interpretation/report_store.h"

namespace qv::svc {
namespace {

// The trailing space lets a WHERE clause be appended directly. The column positions here are the
// indices to_record reads.
constexpr const char* kColumns =
    "SELECT id, symbol, school, timeframe, analysis, packet, messages, analyzed_at, stored_at, viewed_at "
    "FROM reports ";

// Text from clients went through the JSON parser, so it is UTF-8; `replace` keeps a stray
// byte from an interpreter from costing the report.
std::string stored_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Parses without throwing. Text that fails to parse yields `fallback` rather than an error, so a
// damaged column still gives a usable record.
json parse_stored(const std::string& text, json fallback) {
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? fallback : value;
}

// Reads by position in kColumns order: 0 is the id, 1 to 3 are the board, 4 to 6 are the JSON
// columns, and 7 to 9 are the three timestamps.
ReportRecord to_record(const Row& row) {
    ReportRecord record;
    record.id = row.integer(0);
    record.board = Board{row.text(1), row.text(2), row.text(3)};
    record.analysis = parse_stored(row.text(4), json::object());
    record.packet = parse_stored(row.text(5), json::object());
    record.messages = parse_stored(row.text(6), json::array());
    record.analyzed_at = row.integer(7);
    record.stored_at = row.integer(8);
    record.viewed_at = row.integer(9);
    return record;
}

}  // namespace

// Example: a non-joint school S on symbol ABC and timeframe 1h gives "ABC:1h:S". A joint school
// gives "ABC:joint:S" for every timeframe, so its requests on different timeframes share one key.
std::string board_key(const Board& board) {
    return board.symbol + ":" + (is_joint_school(board.school) ? std::string("joint") : board.timeframe) + ":" +
           board.school;
}

// The board_key column gets the requested key, not a key built from report.board, so
// latest_for_board matches what was asked for. viewed_at starts equal to stored_at.
Result<int64_t> ReportStore::add(int64_t user_id, const NewReport& report) {
    auto stored = m_database.execute(
        "INSERT INTO reports (user_id, symbol, school, timeframe, board_key, analysis, packet, messages, "
        "analyzed_at, stored_at, viewed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {user_id, report.board.symbol, report.board.school, report.board.timeframe, report.requested_key,
         stored_text(report.analysis), stored_text(report.packet), stored_text(report.messages), report.analyzed_at,
         report.stored_at, report.stored_at});
    if (!stored) return stored.error();
    return m_database.last_insert_id();
}

Result<std::optional<ReportRecord>> ReportStore::find(int64_t user_id, int64_t id) {
    auto row = m_database.query_one(std::string(kColumns) + "WHERE user_id = ? AND id = ?", {user_id, id});
    if (!row) return row.error();
    // No matching row, including another account's id, is a successful empty optional. Only a
    // database failure becomes an error.
    if (!*row) return std::optional<ReportRecord>{};
    return std::optional<ReportRecord>{to_record(**row)};
}

Result<std::optional<ReportRecord>> ReportStore::latest_for_board(int64_t user_id, const std::string& key,
                                                                  int64_t since_ms) {
    // ORDER BY id DESC LIMIT 1 picks the matching row with the highest id among those stored at or
    // after since_ms.
    auto row = m_database.query_one(
        std::string(kColumns) + "WHERE user_id = ? AND board_key = ? AND stored_at >= ? ORDER BY id DESC LIMIT 1",
        {user_id, key, since_ms});
    if (!row) return row.error();
    if (!*row) return std::optional<ReportRecord>{};
    return std::optional<ReportRecord>{to_record(**row)};
}

// Keyset paging: pass the smallest id of the previous page as before_id to get the next older
// page. Without before_id, the `limit` highest ids come back.
Result<std::vector<ReportRecord>> ReportStore::page(int64_t user_id, int64_t limit, std::optional<int64_t> before_id) {
    auto rows =
        before_id
            ? m_database.query(std::string(kColumns) + "WHERE user_id = ? AND id < ? ORDER BY id DESC LIMIT ?",
                               {user_id, *before_id, limit})
            : m_database.query(std::string(kColumns) + "WHERE user_id = ? ORDER BY id DESC LIMIT ?", {user_id, limit});
    if (!rows) return rows.error();
    std::vector<ReportRecord> records;
    for (const Row& row : *rows) records.push_back(to_record(row));
    return records;
}

// Read-modify-write. It loads the report and appends each element of `messages` to the stored
// array, then writes the whole array back. A stored value that is not an array is replaced by a
// fresh array.
Status ReportStore::append_messages(int64_t user_id, int64_t id, const json& messages) {
    auto found = find(user_id, id);
    if (!found) return found.error();
    if (!*found) return fail("report " + std::to_string(id) + " is gone");
    json all = (*found)->messages.is_array() ? (*found)->messages : json::array();
    for (const json& message : messages) all.push_back(message);
    auto stored = m_database.execute("UPDATE reports SET messages = ? WHERE user_id = ? AND id = ?",
                                     {stored_text(all), user_id, id});
    if (!stored) return stored.error();
    return Ok{};
}

// An id that is missing or belongs to another account updates zero rows and still returns Ok.
Status ReportStore::mark_viewed(int64_t user_id, int64_t id, int64_t now_ms) {
    auto stored =
        m_database.execute("UPDATE reports SET viewed_at = ? WHERE user_id = ? AND id = ?", {now_ms, user_id, id});
    if (!stored) return stored.error();
    return Ok{};
}

}  // namespace qv::svc
