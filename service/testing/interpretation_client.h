// Test support for the interpretation endpoints: a real service started from command-line
// switches, signed in as the demo account, with the calls the client makes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interpretation/interpreter.h"
#include "testing/test_service.h"

namespace qv::svc::testing {

inline constexpr int64_t kInterpretationNow = 1773841641375;  // 2026-03-18 13:47:21.375 UTC

// The demo service as a test starts it: `args` are command-line switches.
class PanjieService {
public:
    explicit PanjieService(const std::vector<std::string>& args = {},
                           std::shared_ptr<const Interpreter> interpreter = nullptr);

    Reply analyze(const json& body);
    StreamedReply analyze_streamed(const json& body, const std::function<bool(const json&)>& stop_after = {});
    Reply ask(const json& body);
    StreamedReply ask_streamed(const json& body);
    Reply receipt(const std::string& kind, const std::string& request_id);
    Reply history(const std::string& query = "");
    // Console lines that start with `prefix`.
    std::vector<std::string> lines(const std::string& prefix) const;

    TestService service;
    TestClient client;
    std::string token;
};

json analyze_body(const std::string& symbol, const std::string& school, const std::string& timeframe,
                  const std::string& request_id, bool progress = false, bool auto_timeframe = false);

// The "phase" of every progress record, in order.
std::vector<std::string> phases(const StreamedReply& reply);
// The record of type "result", or null.
json result_record(const StreamedReply& reply);

}  // namespace qv::svc::testing
