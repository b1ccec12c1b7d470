/*
 * Keeps the lifecycle of interpretation requests in a table keyed by account, kind and request id.
 * begin marks a request pending, finish records its final state and result, and find reads the row
 * back, so a repeated id can be answered from the stored record. The state is stored as the text
 * from request_state_name and mapped back in find. fail_unfinished turns every pending row, across
 * all accounts, into failed.
 */
#include "interpretation/request_store.h"

namespace qv::svc {

const char* request_state_name(RequestState state) {
    switch (state) {
        case RequestState::Pending:
            return "pending";
        case RequestState::Completed:
            return "completed";
        case RequestState::Failed:
            return "failed";
    }
    // Reached only for a value outside the three enumerators, which the switch does not cover.
    return "failed";
}

Result<std::optional<RequestRecord>> RequestStore::find(const RequestKey& key) {
    auto row = m_database.query_one(
        "SELECT fingerprint, state, result FROM interpretation_requests WHERE user_id = ? AND kind = ? AND "
        "request_id = ?",
        {key.user_id, key.kind, key.request_id});
    if (!row) return row.error();
    if (!*row) return std::optional<RequestRecord>{};
    RequestRecord record;
    record.fingerprint = (*row)->text(0);
    const std::string state = (*row)->text(1);
    // Any stored text other than "completed" or "pending" reads as Failed.
    record.state = state == "completed" ? RequestState::Completed
                   : state == "pending" ? RequestState::Pending
                                        : RequestState::Failed;
    // A NULL result, as begin writes, leaves result as a default json. Text that does not parse
    // becomes null rather than an error.
    if (!(*row)->is_null(2)) {
        record.result = json::parse((*row)->text(2), nullptr, false);
        if (record.result.is_discarded()) record.result = nullptr;
    }
    return std::optional<RequestRecord>{std::move(record)};
}

// On an existing key the fingerprint and created_at stay as first written. Only state, result and
// updated_at are reset.
Status RequestStore::begin(const RequestKey& key, const std::string& fingerprint, int64_t now_ms) {
    auto stored = m_database.execute(
        "INSERT INTO interpretation_requests (user_id, kind, request_id, fingerprint, state, result, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, 'pending', NULL, ?, ?) ON CONFLICT(user_id, kind, request_id) DO UPDATE "
        "SET state = 'pending', result = NULL, updated_at = excluded.updated_at",
        {key.user_id, key.kind, key.request_id, fingerprint, now_ms, now_ms});
    if (!stored) return stored.error();
    return Ok{};
}

// Changes nothing, and still returns Ok, when no row exists for the key.
Status RequestStore::finish(const RequestKey& key, RequestState state, const json& result, int64_t now_ms) {
    auto stored = m_database.execute(
        "UPDATE interpretation_requests SET state = ?, result = ?, updated_at = ? WHERE user_id = ? AND kind = ? "
        "AND request_id = ?",
        {std::string(request_state_name(state)), result.dump(-1, ' ', false, json::error_handler_t::replace), now_ms,
         key.user_id, key.kind, key.request_id});
    if (!stored) return stored.error();
    return Ok{};
}

// Has no key filter, so it affects pending rows of every account and kind.
Status RequestStore::fail_unfinished(int64_t now_ms) {
    auto stored = m_database.execute(
        "UPDATE interpretation_requests SET state = 'failed', updated_at = ? WHERE state = 'pending'", {now_ms});
    if (!stored) return stored.error();
    return Ok{};
}

}  // namespace qv::svc
