// The HTTPS front: a libsoup server on 127.0.0.1 that checks origins and body sizes,
// turns messages into Requests for the route table, and hands the tick socket to the hub.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "glib_ptr.h"
#include "http/route_table.h"
#include "result.h"
#include "ticks/tick_hub.h"
#include "tls/certificate.h"

namespace qv::svc {

inline constexpr const char* kTickSocketPath = "/api/v1/ws/ticks";
inline constexpr size_t kMaxRequestBody = 64 * 1024;

struct FrontSettings {
    int port = 8443;
    std::vector<std::string> api_origins;  // accepted Origin values for API requests
    size_t max_body = kMaxRequestBody;
    InjectedFailures* injected = nullptr;                 // test setting: failures in front of the routes
    std::function<void(const std::string&)> request_log;  // one line per API request; empty: none
    int64_t latency_ms = 0;                               // test setting: every answer leaves this late
};

class HttpFront {
public:
    static Result<std::unique_ptr<HttpFront>> start(const TlsIdentity& identity, FrontSettings settings,
                                                    const RouteTable& routes, SessionResolver sessions, Clock clock,
                                                    TickHub& ticks);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    int port() const { return m_port; }
    // "https://127.0.0.1:<port>": the origin the tick socket must come from.
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }

    // Origin rules, exposed for tests.
    bool api_origin_allowed(const char* origin) const;
    bool socket_origin_allowed(const char* origin) const;

private:
    HttpFront(FrontSettings settings, const RouteTable& routes, SessionResolver sessions, Clock clock, TickHub& ticks);

    static void on_early(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
    static void on_api(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer self);
    static void on_socket_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self);
    static void on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                          gpointer self);

    Response handle(SoupServerMessage* message, const char* path, GHashTable* query);
    void log_request(SoupServerMessage* message, int status) const;
    void answer_later(SoupServerMessage* message, Response response);

    FrontSettings m_settings;
    const RouteTable& m_routes;
    SessionResolver m_sessions;
    Clock m_clock;
    TickHub& m_ticks;
    GObjectPtr<SoupServer> m_server;
    int m_port = 0;
};

// A request body read as JSON: null when there is none, or the 4xx answer that refuses it (too large,
// not JSON).
struct RequestBody {
    json body;
    std::optional<Response> refusal;
};
RequestBody parse_request_body(std::string_view bytes, size_t max_body);

// Sends `response`; a streamed one goes out chunked as its producer writes it.
void write_response(SoupServerMessage* message, const Response& response);

}  // namespace qv::svc
