// Test setting: answers chosen requests with a chosen failure status, in front of every
// route, so a client's error handling can be driven against the real service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/api.h"
#include "result.h"

namespace qv::svc {

// "METHOD:PATH:STATUS[:COUNT]": PATH is a route pattern ("/panjie/history/{id}") or a
// concrete path; without COUNT every matching request fails.
struct InjectedFailure {
    std::string method;
    std::string path;
    int status = 500;
    std::optional<int64_t> count;
};

Result<InjectedFailure> parse_injected_failure(std::string_view text);

class InjectedFailures {
public:
    InjectedFailures(std::vector<InjectedFailure> rules, int64_t retry_after_seconds);

    // The failure owed to this request, counting it against its rule; nullopt when none.
    std::optional<Response> take(std::string_view method, std::string_view pattern, std::string_view path);
    // Behind a gateway a 502 or 504 comes back while the service still does the work:
    // the handler runs, its answer is dropped.
    static bool handler_still_runs(int status) { return status == 502 || status == 504; }

private:
    struct Rule {
        InjectedFailure failure;
        int64_t used = 0;
    };
    std::vector<Rule> m_rules;
    int64_t m_retry_after_seconds;
};

}  // namespace qv::svc
