// The transport-free shape of one API call: what a handler receives and what it answers.
// Handlers never see libsoup, so they can be tested as plain functions.
#pragma once

#include <cstdint>
#include <functional>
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
    std::map<std::string, std::string> params;   // captured from the route pattern
    json body;                                   // null when the request had none
    std::map<std::string, std::string> headers;  // lower-case names; never Authorization or Cookie
    std::string bearer_token;                    // empty when absent
    std::string client_key;                      // the peer address, for rate limits
    std::optional<int64_t> user_id;              // set by the router for signed-in routes
    int64_t now_ms = 0;

    const std::string* query_value(const std::string& name) const {
        auto it = query.find(name);
        return it == query.end() ? nullptr : &it->second;
    }
    // `name` in lower case.
    const std::string* header_value(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? nullptr : &it->second;
    }
};

// Where a streamed body goes: pieces in order, then the end. Both do nothing once the
// client has gone away.
struct StreamChannel {
    std::function<void(const std::string& piece)> write;
    std::function<void()> end;
};

// Starts feeding a streamed body into `channel`; answers what to call when the client goes
// away first (the producer must then stop writing, but whatever work it stands for goes on).
using StreamStarter = std::function<std::function<void()>(StreamChannel channel)>;

// A body sent as it is produced (chunked), for answers that arrive over time.
struct StreamedBody {
    std::string content_type;
    StreamStarter start;
};

struct Response {
    int status = 200;
    json body;  // ignored when `stream` is set
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<StreamedBody> stream;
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
