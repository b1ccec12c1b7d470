/*
 * Builds the common Response shapes: a 200 with the given body, a failure whose detail is plain
 * text or a message-and-code object, and a 429 that tells the client how long to wait.
 */
#include "http/api.h"

namespace qv::svc {

Response ok(json body) { return Response{200, std::move(body), {}, std::nullopt}; }

Response fail_text(int status, std::string message) {
    return Response{status, json{{"detail", std::move(message)}}, {}, std::nullopt};
}

Response fail_code(int status, std::string message, std::string code) {
    return Response{
        status, json{{"detail", {{"message", std::move(message)}, {"code", std::move(code)}}}}, {}, std::nullopt};
}

Response too_many(int64_t retry_after_seconds) {
    // The wait never drops below one second, so e.g. 0 becomes 1 in both the header and the body.
    if (retry_after_seconds < 1) retry_after_seconds = 1;
    Response response{
        429,
        json{{"detail",
              {{"message", kRateLimitedText}, {"code", "RATE_LIMITED"}, {"retry_after", retry_after_seconds}}}},
        {},
        std::nullopt};
    response.headers.emplace_back("Retry-After", std::to_string(retry_after_seconds));
    return response;
}

}  // namespace qv::svc
