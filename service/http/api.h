// The transport-free shape of one API call: what a handler receives and what it answers.
// Handlers never see libsoup, so they can be tested as plain functions.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::svc {

using json = nlohmann::json;

struct Request {
    std::string method;  // upper case
    std::string path;    // below "/api", e.g. "/auth/me"
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> params;  // captured from the route pattern
    json body;                                  // null when the request had none
    std::string bearer_token;                   // empty when absent
    std::string client_key;                     // the peer address, for rate limits
    std::optional<int64_t> user_id;             // set by the router for signed-in routes
    int64_t now_ms = 0;

    const std::string* query_value(const std::string& name) const {
        auto it = query.find(name);
        return it == query.end() ? nullptr : &it->second;
    }
};

struct Response {
    int status = 200;
    json body;
    std::vector<std::pair<std::string, std::string>> headers;
};

Response ok(json body);
// Failure with `detail` as text: the client shows it as it is.
Response fail_text(int status, std::string message);
// Failure with `detail` = {message, code}: the client reacts to the code.
Response fail_code(int status, std::string message, std::string code);
// 429 with both the Retry-After header and `retry_after` in the body.
Response too_many(int64_t retry_after_seconds);

inline constexpr const char* kRateLimitedText = "操作太频繁，稍后再试";

}  // namespace qv::svc
