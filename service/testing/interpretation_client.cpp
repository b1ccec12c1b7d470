/*
 * Wraps a real in-process test service for the interpretation endpoints. The constructor turns
 * command-line switches into settings with a fixed clock, starts the service, opens a client that
 * trusts only its certificate, and signs in once to keep a bearer token. Each request method sends
 * that token to one endpoint, and the analyze and ask calls also send a protocol header. Free
 * helpers build an analyze body and pick progress phases or the result record out of a streamed
 * reply. Members are initialised in declaration order, so the client sees the running service's
 * origin, and sign-in can use both.
 */
#include "testing/interpretation_client.h"

#include <stdexcept>

namespace qv::svc::testing {
namespace {

// Sent with every analyze and ask call, streamed or not; receipt and history requests go without
// it.
const std::map<std::string, std::string> kProtocol = {{"X-QV-Client-Protocol", "1"}};

// Throws with the parser's message when the switches do not parse, so the constructor fails
// instead of starting a misconfigured service; the clock is pinned to kInterpretationNow, so the
// service always reads the same time.
TestServiceSettings settings_from(const std::vector<std::string>& args,
                                  std::shared_ptr<const Interpreter> interpreter) {
    auto options = parse_options(args);
    if (!options) throw std::runtime_error(options.error().message);
    TestServiceSettings settings;
    settings.options = *options;
    settings.fixed_now_ms = kInterpretationNow;
    settings.interpreter = std::move(interpreter);
    return settings;
}

}  // namespace

// sign_in answers an empty string when any step fails, and request_message adds no Authorization
// header for an empty token, so later calls then go out unauthenticated.
PanjieService::PanjieService(const std::vector<std::string>& args, std::shared_ptr<const Interpreter> interpreter)
    : service(settings_from(args, std::move(interpreter))),
      client(service.origin(), service.certificate_path()),
      token(sign_in(service, client, kDemoEmail, kDemoPassword)) {}

Reply PanjieService::analyze(const json& body) {
    return client.send("POST", "/api/panjie/analyze", body.dump(), token, kProtocol);
}

// stop_after is called on each parsed NDJSON record; returning true stops reading early, leaving
// reached_end false.
StreamedReply PanjieService::analyze_streamed(const json& body, const std::function<bool(const json&)>& stop_after) {
    return client.stream("POST", "/api/panjie/analyze", body.dump(), token, kProtocol, stop_after);
}

Reply PanjieService::ask(const json& body) {
    return client.send("POST", "/api/panjie/ask", body.dump(), token, kProtocol);
}

StreamedReply PanjieService::ask_streamed(const json& body) {
    return client.stream("POST", "/api/panjie/ask", body.dump(), token, kProtocol);
}

// The path is built by plain concatenation, so kind and request_id must already be safe to put in
// a URL path.
Reply PanjieService::receipt(const std::string& kind, const std::string& request_id) {
    return client.get("/api/panjie/requests/" + kind + "/" + request_id, token);
}

// query is appended as it stands, so a non-empty one must carry its own leading "?".
Reply PanjieService::history(const std::string& query) { return client.get("/api/panjie/history" + query, token); }

// Filters a copied snapshot of the console, so lines logged after the call are not seen.
std::vector<std::string> PanjieService::lines(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : service.console_lines()) {
        if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
}

json analyze_body(const std::string& symbol, const std::string& school, const std::string& timeframe,
                  const std::string& request_id, bool progress, bool auto_timeframe) {
    return {{"symbol", symbol},        {"force", false},       {"school", school},
            {"timeframe", timeframe},  {"progress", progress}, {"auto_timeframe", auto_timeframe},
            {"request_id", request_id}};
}

std::vector<std::string> phases(const StreamedReply& reply) {
    std::vector<std::string> found;
    for (const json& record : reply.records) {
        if (record.is_object() && record.value("type", "") == "progress") found.push_back(record.value("phase", ""));
    }
    return found;
}

// The first result record wins; a json null comes back when none arrived, so callers can test
// is_null().
json result_record(const StreamedReply& reply) {
    for (const json& record : reply.records) {
        if (record.is_object() && record.value("type", "") == "result") return record;
    }
    return nullptr;
}

}  // namespace qv::svc::testing
