// The interpretation requests in SQLite, keyed by (account, kind, request id): their state
// and, once completed, the result every repeat of the id receives.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "result.h"
#include "store/database.h"

namespace qv::svc {

using json = nlohmann::json;

struct RequestKey {
    int64_t user_id = 0;
    std::string kind;  // "analyze" or "ask"
    std::string request_id;
};

enum class RequestState { Pending, Completed, Failed };

const char* request_state_name(RequestState state);

struct RequestRecord {
    std::string fingerprint;  // what was asked, so an id cannot be reused for something else
    RequestState state = RequestState::Pending;
    json result;  // completed: the result; failed: the failure answered in band
};

class RequestStore {
public:
    explicit RequestStore(Database& database) : m_database(database) {}

    Result<std::optional<RequestRecord>> find(const RequestKey& key);
    // A new request, or a failed one run again: pending from now.
    Status begin(const RequestKey& key, const std::string& fingerprint, int64_t now_ms);
    Status finish(const RequestKey& key, RequestState state, const json& result, int64_t now_ms);
    // Requests that were running when the service stopped will never finish.
    Status fail_unfinished(int64_t now_ms);

private:
    Database& m_database;
};

}  // namespace qv::svc
