/*
 * Serves the API and the tick socket over HTTPS on the IPv4 loopback address with libsoup. An
 * early handler refuses bodies with no length, or one above the limit. The API handler checks the
 * Origin, builds a Request (path below "/api", query, JSON body, lower-cased headers, bearer
 * token, client host, clock time) for dispatch, then writes the answer at once, after a test
 * delay, or chunked. The tick path gets an origin check before libsoup's WebSocket handshake hands
 * the connection to the TickHub. Every handler receives the HttpFront as raw user data.
 */
#include "http/soup_front.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv::svc {
namespace {

// Length of the pending-connection queue given to the listening socket in start.
constexpr int kListenBacklog = 1024;

// Only these four methods have their body read in handle; for any other method request.body keeps
// its default.
bool has_body_method(const char* method) {
    return std::strcmp(method, "POST") == 0 || std::strcmp(method, "PUT") == 0 || std::strcmp(method, "PATCH") == 0 ||
           std::strcmp(method, "DELETE") == 0;
}

std::string bearer_token(SoupMessageHeaders* headers) {
    const char* value = soup_message_headers_get_one(headers, "Authorization");
    if (!value) return {};
    const std::string header(value);
    // The scheme is matched case-insensitively, so "bearer x" also works; a header of seven
    // characters or fewer, such as "Bearer ", yields no token.
    if (header.size() <= 7 || g_ascii_strncasecmp(header.c_str(), "Bearer ", 7) != 0) return {};
    // Extra spaces after the scheme are skipped: "Bearer  abc" gives "abc", and "Bearer    " with
    // nothing after it gives an empty token.
    const auto start = header.find_first_not_of(' ', 7);
    return start == std::string::npos ? std::string() : header.substr(start);
}

// One streamed answer in flight. The producer's channel and libsoup's `finished` signal
// both reach it; once the message has finished its body is never touched again.
struct StreamState {
    // Holds its own reference, so the message stays alive while the producer may still call write
    // or end.
    GObjectPtr<SoupServerMessage> message;
    gulong finished_handler = 0;
    bool finished = false;
    // Set by end, so the body is completed at most once and later writes are dropped.
    bool ended = false;
    // Returned by the producer's start; called once, from the finished handler, to stop the
    // producer.
    std::function<void()> detach;
};
using StreamStatePtr = std::shared_ptr<StreamState>;

void on_stream_finished(SoupServerMessage* message, gpointer data) {
    // The shared pointer is copied first, because disconnecting the handler frees the heap copy
    // that data points at.
    StreamStatePtr state = *static_cast<StreamStatePtr*>(data);
    state->finished = true;
    // Breaks the message → handler → state → message cycle.
    g_signal_handler_disconnect(message, state->finished_handler);
    // exchange empties detach before it is called, so it runs at most once.
    if (auto detach = std::exchange(state->detach, nullptr)) detach();
}

void send_streamed(SoupServerMessage* message, const StreamedBody& stream) {
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    // Chunked encoding with accumulation off lets pieces go out as they are appended, without the
    // whole body being kept.
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    soup_message_headers_replace(headers, "Content-Type", stream.content_type.c_str());
    soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);

    auto state = std::make_shared<StreamState>();
    state->message = GObjectPtr<SoupServerMessage>::borrow(message);
    // The closure owns a heap copy of the shared pointer, deleted by the destroy notify when the
    // handler is disconnected; the channel lambdas hold further copies.
    state->finished_handler = g_signal_connect_data(
        message, "finished", G_CALLBACK(on_stream_finished), new StreamStatePtr(state),
        [](gpointer data, GClosure*) { delete static_cast<StreamStatePtr*>(data); }, GConnectFlags(0));

    StreamChannel channel;
    channel.write = [state](const std::string& piece) {
        // An empty chunk would read as the end of a chunked body.
        if (state->finished || state->ended || piece.empty()) return;
        soup_message_body_append(soup_server_message_get_response_body(state->message.get()), SOUP_MEMORY_COPY,
                                 piece.data(), piece.size());
        // Unpausing after each append lets libsoup write the new piece.
        soup_server_message_unpause(state->message.get());
    };
    channel.end = [state] {
        if (state->finished || state->ended) return;
        state->ended = true;
        // Completing the body lets libsoup send the final chunk and finish the message.
        soup_message_body_complete(soup_server_message_get_response_body(state->message.get()));
        soup_server_message_unpause(state->message.get());
    };
    // If the producer finishes the message while starting, the finished handler has already run
    // with no detach stored, so the returned detach is called here at once.
    auto detach = stream.start(std::move(channel));
    if (state->finished) {
        if (detach) detach();
    } else {
        state->detach = std::move(detach);
    }
}

// The request's path below "/api" and its query, for the request log (control characters
// cannot reach the console).
std::string logged_target(SoupServerMessage* message) {
    GUri* uri = soup_server_message_get_uri(message);
    std::string target = g_uri_get_path(uri);
    // Example: "/api/v1/symbols" with query "a=1" is logged as "/v1/symbols?a=1".
    if (target.starts_with("/api")) target.erase(0, 4);
    if (const char* query = g_uri_get_query(uri)) target += std::string("?") + query;
    for (char& c : target) {
        // Control bytes and DEL become '?', so a path or query cannot carry line breaks or escape
        // sequences into the log.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    return target;
}

}  // namespace

RequestBody parse_request_body(std::string_view bytes, size_t max_body) {
    // Size is checked before emptiness and parsing, so an oversized body gets 413 even when it is
    // not JSON.
    if (bytes.size() > max_body) return {nullptr, fail_text(413, "请求体过大")};
    // An empty body is not an error: body stays null, and each route decides whether it needs one.
    if (bytes.empty()) return {nullptr, std::nullopt};
    // With exceptions disabled, bad input gives a discarded value instead of throwing.
    json body = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (body.is_discarded()) return {nullptr, fail_text(400, "请求体不是有效的 JSON")};
    return {std::move(body), std::nullopt};
}

void write_response(SoupServerMessage* message, const Response& response) {
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    // These defaults are set first, so a response's own headers of the same name replace them.
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_replace(headers, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : response.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // A streamed response sets its own encoding and content type and skips the JSON body.
    if (response.stream) {
        send_streamed(message, *response.stream);
        return;
    }
    // `replace`: text that came in as bytes (a path, a query value) may not be UTF-8;
    // it must not turn an answer into an exception.
    const std::string text = response.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    soup_server_message_set_response(message, "application/json; charset=utf-8", SOUP_MEMORY_COPY, text.data(),
                                     text.size());
}

HttpFront::HttpFront(FrontSettings settings, const RouteTable& routes, SessionResolver sessions, Clock clock,
                     TickHub& ticks)
    : m_settings(std::move(settings)),
      m_routes(routes),
      m_sessions(std::move(sessions)),
      m_clock(std::move(clock)),
      m_ticks(ticks) {}

HttpFront::~HttpFront() {
    // Disconnecting here, while the object still exists, matters because every handler holds a raw
    // pointer to it.
    if (m_server) soup_server_disconnect(m_server.get());
}

Result<std::unique_ptr<HttpFront>> HttpFront::start(const TlsIdentity& identity, FrontSettings settings,
                                                    const RouteTable& routes, SessionResolver sessions, Clock clock,
                                                    TickHub& ticks) {
    // The front is heap-allocated before any handler is registered, so self keeps its address when
    // the unique_ptr is returned.
    std::unique_ptr<HttpFront> front(
        new HttpFront(std::move(settings), routes, std::move(sessions), std::move(clock), ticks));
    auto* server = static_cast<SoupServer*>(g_object_new(
        SOUP_TYPE_SERVER, "tls-certificate", identity.certificate.get(), "server-header", "qv-demo-service", nullptr));
    if (!server) return fail("cannot create the HTTPS server");
    front->m_server = GObjectPtr<SoupServer>::adopt(server);
    HttpFront* self = front.get();
    // No destroy notify is given for self, so the front owns nothing through these registrations.
    soup_server_add_early_handler(server, "/api", &HttpFront::on_early, self, nullptr);
    soup_server_add_handler(server, "/api", &HttpFront::on_api, self, nullptr);
    // A plain handler on the socket path runs before the upgrade: it refuses foreign
    // origins with a 403, which the WebSocket handler alone (one exact origin) cannot.
    soup_server_add_handler(server, kTickSocketPath, &HttpFront::on_socket_request, self, nullptr);
    soup_server_add_websocket_handler(server, kTickSocketPath, nullptr, nullptr, &HttpFront::on_socket, self, nullptr);

    // Only the IPv4 loopback address is bound, so other hosts cannot connect.
    GObjectPtr<GInetAddress> loopback =
        GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectPtr<GSocketAddress> address = GObjectPtr<GSocketAddress>::adopt(
        g_inet_socket_address_new(loopback.get(), static_cast<guint16>(front->m_settings.port)));
    // Our own socket rather than soup_server_listen: GSocket's default backlog of 10 makes a
    // burst of new connections (every client reconnecting at once) wait for SYN retries.
    GErrorPtr error;
    const std::string where = "127.0.0.1:" + std::to_string(front->m_settings.port);
    GObjectPtr<GSocket> socket = GObjectPtr<GSocket>::adopt(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error.out()));
    if (!socket) return fail("cannot create a socket: " + std::string(error.message()));
    g_socket_set_listen_backlog(socket.get(), kListenBacklog);
    // The three steps short-circuit, so error holds the message of whichever step failed.
    if (!g_socket_bind(socket.get(), address.get(), TRUE, error.out()) || !g_socket_listen(socket.get(), error.out()) ||
        !soup_server_listen_socket(server, socket.get(), SOUP_SERVER_LISTEN_HTTPS, error.out())) {
        return fail("cannot listen on " + where + ": " + error.message());
    }
    // The port is read back from the server's URIs, so a configured port of 0 reports the port the
    // system chose.
    GSList* uris = soup_server_get_uris(server);
    if (uris) front->m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // If libsoup returns no URI, m_port stays 0 and start fails even though listening succeeded.
    if (front->m_port <= 0) return fail("cannot learn the listening port");
    return front;
}

bool HttpFront::api_origin_allowed(const char* origin) const {
    // Clients without an Origin (test clients, curl) are not browsers: nothing to guard.
    if (!origin) return true;
    // Origins are compared as exact strings, so scheme, host, port and any trailing slash must all
    // match an entry.
    return std::find(m_settings.api_origins.begin(), m_settings.api_origins.end(), origin) !=
           m_settings.api_origins.end();
}

bool HttpFront::socket_origin_allowed(const char* origin) const {
    // Unlike the API rule, a request with no Origin is refused here.
    if (!origin) return false;
    const std::string port = std::to_string(m_port);
    return origin == "https://127.0.0.1:" + port || origin == "https://localhost:" + port;
}

void HttpFront::on_early(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<HttpFront*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    // Refuse a large body before libsoup reads it into memory.
    const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
    // Chunked or read-to-close bodies have no length to check up front, so they are refused with
    // 411.
    if (encoding == SOUP_ENCODING_CHUNKED || encoding == SOUP_ENCODING_EOF) {
        write_response(message, fail_text(411, "请求体需要标明长度"));
        self->log_request(message, 411);
    } else if (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
               soup_message_headers_get_content_length(headers) > static_cast<goffset>(self->m_settings.max_body)) {
        write_response(message, fail_text(413, "请求体过大"));
        self->log_request(message, 413);
    }
}

void HttpFront::on_api(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, gpointer data) {
    auto* self = static_cast<HttpFront*>(data);
    Response response;
    try {
        // Only a std::exception is caught; anything else thrown by handle propagates.
        response = self->handle(message, path, query);
    } catch (const std::exception& error) {
        // Last line of defence: a handler fault must cost one answer, not the process.
        g_printerr("[error] %s %s: %s\n", soup_server_message_get_method(message), path, error.what());
        response = fail_text(500, "服务暂时不可用，请稍后重试");
    }
    // With a test latency, both the answer and its log line are deferred to answer_later.
    if (self->m_settings.latency_ms > 0) {
        self->answer_later(message, std::move(response));
        return;
    }
    write_response(message, response);
    self->log_request(message, response.status);
}

// Test setting: the answer leaves after a fixed delay, as over a slow link. The message waits
// paused; a client that goes away meanwhile gets nothing written.
void HttpFront::answer_later(SoupServerMessage* message, Response response) {
    struct Delayed {
        HttpFront* front;
        GObjectPtr<SoupServerMessage> message;
        Response response;
        bool finished = false;
        gulong handler = 0;
    };
    // Delayed belongs to the timer source and is deleted by its destroy notify after the callback;
    // its borrowed reference keeps the message alive until then.
    auto* delayed = new Delayed{this, GObjectPtr<SoupServerMessage>::borrow(message), std::move(response)};
    delayed->handler = g_signal_connect(
        message, "finished",
        G_CALLBACK(+[](SoupServerMessage*, gpointer data) { static_cast<Delayed*>(data)->finished = true; }), delayed);
    // The message stays paused, with no response, until the timer writes one.
    soup_server_message_pause(message);
    // On the server's own context, which a test runs on a thread of its own.
    GSource* timer = g_timeout_source_new(static_cast<guint>(m_settings.latency_ms));
    g_source_set_callback(
        timer,
        +[](gpointer data) -> gboolean {
            auto* delayed = static_cast<Delayed*>(data);
            SoupServerMessage* message = delayed->message.get();
            // The finished handler is disconnected first, so it can never reach Delayed after it
            // is deleted.
            g_signal_handler_disconnect(message, delayed->handler);
            // A message that finished meanwhile is neither written nor logged.
            if (!delayed->finished) {
                write_response(message, delayed->response);
                soup_server_message_unpause(message);
                delayed->front->log_request(message, delayed->response.status);
            }
            return G_SOURCE_REMOVE;
        },
        delayed, +[](gpointer data) { delete static_cast<Delayed*>(data); });
    // Attached to the calling thread's default context, which is the one the server dispatches on.
    g_source_attach(timer, g_main_context_get_thread_default());
    // After attach the context holds its own reference, so this one is dropped at once.
    g_source_unref(timer);
}

void HttpFront::log_request(SoupServerMessage* message, int status) const {
    // With no request_log callback, no line is formatted.
    if (!m_settings.request_log) return;
    m_settings.request_log("[request] " + std::string(soup_server_message_get_method(message)) + " " +
                           logged_target(message) + " " + std::to_string(status));
}

Response HttpFront::handle(SoupServerMessage* message, const char* path, GHashTable* query) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    // The Origin check comes first, so a disallowed origin gets 403 before any body is parsed or
    // session resolved.
    if (!api_origin_allowed(soup_message_headers_get_one(headers, "Origin"))) {
        return fail_text(403, "请求来源不被允许");
    }
    Request request;
    request.method = soup_server_message_get_method(message);
    // Example: "/api/v1/favorites" becomes "/v1/favorites", and "/api" alone becomes "" and then
    // "/".
    request.path = std::string(path).substr(std::strlen("/api"));
    if (request.path.empty()) request.path = "/";
    if (query) {
        GHashTableIter iter;
        gpointer key = nullptr, value = nullptr;
        g_hash_table_iter_init(&iter, query);
        while (g_hash_table_iter_next(&iter, &key, &value)) {
            // A query key without a value is stored with an empty string.
            request.query.emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
        }
    }
    if (has_body_method(request.method.c_str())) {
        SoupMessageBody* body = soup_server_message_get_request_body(message);
        GBytesPtr bytes(soup_message_body_flatten(body));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        // A null data pointer becomes an empty view, which parse_request_body treats as no body.
        auto parsed = parse_request_body(std::string_view(data ? data : "", size), m_settings.max_body);
        // A refused body returns its 413 or 400 answer before the headers are read or any route is
        // dispatched.
        if (parsed.refusal) return std::move(*parsed.refusal);
        request.body = std::move(parsed.body);
    }
    {
        SoupMessageHeadersIter iter;
        const char *name = nullptr, *value = nullptr;
        soup_message_headers_iter_init(&iter, headers);
        while (soup_message_headers_iter_next(&iter, &name, &value)) {
            // Header names are lower-cased for lookup; when a name repeats, the last value seen is
            // kept.
            GCharPtr lower(g_ascii_strdown(name, -1));
            const std::string key(lower.get());
            // Credentials stay out of the generic header map; the token is read below.
            if (key == "authorization" || key == "cookie") continue;
            request.headers[key] = value;
        }
    }
    request.bearer_token = bearer_token(headers);
    const char* host = soup_server_message_get_remote_host(message);
    // client_key falls back to "unknown" when libsoup reports no remote host.
    request.client_key = host ? host : "unknown";
    // now_ms is read once, so the session resolver and the handler see the same time.
    request.now_ms = m_clock();
    return dispatch(m_routes, m_sessions, request, m_settings.injected);
}

void HttpFront::on_socket_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<HttpFront*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    if (!self->socket_origin_allowed(soup_message_headers_get_one(headers, "Origin"))) {
        // Setting a status here stops libsoup from upgrading this request.
        write_response(message, fail_text(403, "请求来源不被允许"));
    }
    // Otherwise leave the status unset: libsoup then performs the WebSocket handshake.
}

void HttpFront::on_socket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                          gpointer data) {
    static_cast<HttpFront*>(data)->m_ticks.accept(connection);
}

}  // namespace qv::svc
