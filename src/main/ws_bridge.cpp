/*
 * Opens WebSocket connections for the page through one libsoup session bound to the given trust
 * database, after checking each URL against the service scope and a socket limit. A pending
 * connect sits in m_connecting with its cancellable until on_connected turns a success into a
 * Socket stored under a fresh id in m_sockets. Each Socket's signal handlers forward frames as
 * {type, data} to the sink and, on close, report the close and drop the socket. A bridge being
 * destroyed nulls its pending Connecting records, so late completions still reach their callbacks.
 */
#include "ws_bridge.h"

#include "bridge_scope.h"
#include "main_loop.h"
#include "websocket_lifetime.h"

namespace qv {

namespace {

// Part of the handshake libsoup writes itself; the page may not set them.
bool is_handshake_header(const std::string& name) {
    // Lower-casing first lets any spelling of a Sec-WebSocket- name match. is_bridge_owned_header
    // also receives the lowered name.
    const GCharPtr lower(g_ascii_strdown(name.c_str(), -1));
    const std::string key(lower.get());
    return key.starts_with("sec-websocket-") || is_bridge_owned_header(key);
}

// A null GBytes gives an empty array. Otherwise each byte becomes a number from 0 to 255, so the
// bytes 0x01 0xFF give [1, 255].
Json bytes_json(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const unsigned char*>(bytes ? g_bytes_get_data(bytes, &size) : nullptr);
    Json array = Json::array();
    for (gsize i = 0; i < size; ++i) array.push_back(data[i]);
    return array;
}

// Falls back to a fixed text when libsoup gives no error or an error without a message.
std::string error_text(const GError* error) { return error && error->message ? error->message : "connection failed"; }

}  // namespace

// The signal handlers receive this Socket's address as user data, so it lives behind a unique_ptr
// in m_sockets and must never move.
struct WsBridge::Socket {
    Socket(WsBridge* owner, std::uint64_t socket_id, GObjectPtr<SoupWebsocketConnection> open)
        : bridge(owner),
          id(socket_id),
          connection(std::move(open)),
          message(connection.get(),
                  g_signal_connect(connection.get(), "message", G_CALLBACK(&WsBridge::on_message), this)),
          pong(connection.get(), g_signal_connect(connection.get(), "pong", G_CALLBACK(&WsBridge::on_pong), this)),
          closed(connection.get(),
                 g_signal_connect(connection.get(), "closed", G_CALLBACK(&WsBridge::on_closed), this)),
          error(connection.get(), g_signal_connect(connection.get(), "error", G_CALLBACK(&WsBridge::on_error), this)) {}
    // The handlers go with the socket; the connection itself is released once libsoup is done with it.
    ~Socket() { release_when_quiet(std::move(connection)); }

    WsBridge* bridge;
    std::uint64_t id;
    GObjectPtr<SoupWebsocketConnection> connection;
    SignalConnection message;
    SignalConnection pong;
    SignalConnection closed;
    SignalConnection error;
    std::string failure;  // the first error libsoup reported, if any
};

// Heap record passed as user data to the async connect. on_connected takes ownership of it and
// frees it whether or not the bridge still exists.
struct WsBridge::Connecting {
    WsBridge* bridge;  // null once the bridge is gone
    GObjectPtr<SoupMessage> message;
    Connected done;
};

WsBridge::WsBridge(ServiceOrigin service, GTlsDatabase* trust, WsBridgeOptions options)
    : m_service(std::move(service)), m_options(std::move(options)) {
    // Every socket opened through this session verifies the server against the given trust
    // database.
    m_session = GObjectPtr<SoupSession>::adopt(soup_session_new_with_options("tls-database", trust, nullptr));
}

// Sockets are closed and pending connects cancelled first. Orphaning the records then stops later
// on_connected calls from touching m_connecting or adding sockets.
WsBridge::~WsBridge() {
    disconnect_all();
    for (auto& [connecting, cancellable] : m_connecting) connecting->bridge = nullptr;
    m_connecting.clear();
}

void WsBridge::connect(const std::string& url, const HeaderList& headers, Connected done) {
    // Refusals come from the main loop, never from inside connect().
    const auto answer_later = [](Connected callback, Error error) {
        // run_later defers the callback, so a caller never sees done run before connect returns.
        run_later([callback = std::move(callback), error = std::move(error)] { callback(error); });
    };

    auto target = check_socket_scope(m_service, url);
    if (!target) return answer_later(std::move(done), target.error());
    // Handshakes in progress count toward max_sockets. With the default of 8, a ninth request
    // fails even while some are still connecting.
    if (m_sockets.size() + m_connecting.size() >= m_options.max_sockets)
        return answer_later(std::move(done), fail(k_too_many_sockets_error));

    SoupMessage* raw = soup_message_new("GET", target->c_str());
    // A null message means libsoup could not build a request from the URL, which is reported as a
    // scope error.
    if (!raw) return answer_later(std::move(done), fail(k_socket_scope_error));
    auto message = GObjectPtr<SoupMessage>::adopt(raw);
    SoupMessageHeaders* request_headers = soup_message_get_request_headers(message.get());
    // The page's headers are copied except handshake and bridge-owned names. A User-Agent from the
    // page is kept; otherwise the configured one is added.
    for (const auto& [name, value] : headers)
        if (!is_handshake_header(name)) soup_message_headers_append(request_headers, name.c_str(), value.c_str());
    if (!soup_message_headers_get_one(request_headers, "User-Agent"))
        soup_message_headers_append(request_headers, "User-Agent", m_options.user_agent.c_str());

    // Ownership of the record passes through the GLib user data to on_connected. The map keeps the
    // cancellable so disconnect_all can abort the handshake.
    auto* connecting = new Connecting{this, message, std::move(done)};
    auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    m_connecting.emplace(connecting, cancellable);
    // The Origin header is the page's own (in the request headers), so no origin argument here.
    soup_session_websocket_connect_async(m_session.get(), message.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         cancellable.get(), &WsBridge::on_connected, connecting);
}

void WsBridge::on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    // Taking ownership first frees the record on every return path below.
    std::unique_ptr<Connecting> connecting(static_cast<Connecting*>(data));
    GError* error = nullptr;
    auto connection = GObjectPtr<SoupWebsocketConnection>::adopt(
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error));
    const GErrorPtr owned_error(error);
    WsBridge* self = connecting->bridge;
    // Erasing before calling done keeps the count in the limit check accurate if done starts
    // another connect straight away.
    if (self) self->m_connecting.erase(connecting.get());
    if (!connection) return connecting->done(fail(error_text(error)));
    close_in_turn_on_error(connection.get());
    // The bridge was destroyed during the handshake. The new connection is closed with going-away
    // and released once quiet, and the caller gets the unknown-socket error.
    if (!self) {
        soup_websocket_connection_close(connection.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        release_when_quiet(std::move(connection));
        return connecting->done(fail(k_unknown_socket_error));
    }

    // Ids start at 1 and only grow, so a stale id from a closed socket does not match a newer
    // socket.
    const std::uint64_t id = self->m_next_id++;
    // The Socket connects its signals in its constructor, so frames from this point on reach the
    // sink.
    self->m_sockets.emplace(id, std::make_unique<Socket>(self, id, connection));
    connecting->done(id);
}

void WsBridge::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    auto* socket = static_cast<Socket*>(data);
    // Every frame type other than text is delivered as Binary.
    if (type == SOUP_WEBSOCKET_DATA_TEXT) {
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(message, &size));
        // libsoup has checked that a text frame is UTF-8.
        socket->bridge->deliver(socket->id, Json{{"type", "Text"}, {"data", std::string(text ? text : "", size)}});
    } else {
        socket->bridge->deliver(socket->id, Json{{"type", "Binary"}, {"data", bytes_json(message)}});
    }
}

void WsBridge::on_pong(SoupWebsocketConnection*, GBytes* message, gpointer data) {
    auto* socket = static_cast<Socket*>(data);
    socket->bridge->deliver(socket->id, Json{{"type", "Pong"}, {"data", bytes_json(message)}});
}

// Fields are copied out first because forget destroys this Socket, and the data pointer dangles
// after that.
void WsBridge::on_closed(SoupWebsocketConnection* connection, gpointer data) {
    auto* socket = static_cast<Socket*>(data);
    WsBridge* self = socket->bridge;
    const std::uint64_t id = socket->id;
    Json close;
    // An earlier error overrides libsoup's close code with ABNORMAL and uses the first error text
    // as the reason.
    if (!socket->failure.empty()) {
        // A broken protocol or stream ends the socket abnormally, as a browser reports it.
        close = {{"code", SOUP_WEBSOCKET_CLOSE_ABNORMAL}, {"reason", socket->failure}};
    } else {
        const char* reason = soup_websocket_connection_get_close_data(connection);
        close = {{"code", soup_websocket_connection_get_close_code(connection)}, {"reason", reason ? reason : ""}};
    }
    self->deliver(id, Json{{"type", "Close"}, {"data", std::move(close)}});
    // The close is delivered before the socket is dropped; nothing after this may use socket.
    self->forget(id);
}

void WsBridge::on_error(SoupWebsocketConnection*, GError* error, gpointer data) {
    auto* socket = static_cast<Socket*>(data);
    // Only the first error is kept, for on_closed to report.
    if (socket->failure.empty()) socket->failure = error_text(error);
}

void WsBridge::deliver(std::uint64_t id, const Json& message) {
    // Messages are dropped while no sink is set.
    if (m_sink) m_sink(id, message);
}

void WsBridge::forget(std::uint64_t id) { m_sockets.erase(id); }

// Unknown ids and sockets that are no longer OPEN get the same unknown-socket error.
Status WsBridge::send(std::uint64_t id, const std::string& text) {
    const auto it = m_sockets.find(id);
    if (it == m_sockets.end() ||
        soup_websocket_connection_get_state(it->second->connection.get()) != SOUP_WEBSOCKET_STATE_OPEN)
        return fail(k_unknown_socket_error);
    // Text that is not valid UTF-8 is refused before sending.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return fail(k_bad_socket_text_error);
    soup_websocket_connection_send_text(it->second->connection.get(), text.c_str());
    return Ok{};
}

Status WsBridge::disconnect(std::uint64_t id) {
    const auto it = m_sockets.find(id);
    if (it == m_sockets.end()) return fail(k_unknown_socket_error);
    SoupWebsocketConnection* connection = it->second->connection.get();
    // The socket's release waits for the closing handshake (libsoup ends it after a time-out when
    // the peer does not answer); the page hears nothing more, not even the close.
    if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN)
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    // Because the handlers go with the Socket, erasing it here is what silences the later close
    // signal for this id.
    m_sockets.erase(it);
    return Ok{};
}

void WsBridge::disconnect_all() {
    // Ids are copied first because disconnect erases from m_sockets, which would break a loop
    // running over the map itself.
    std::vector<std::uint64_t> ids;
    for (const auto& [id, socket] : m_sockets) ids.push_back(id);
    for (const auto id : ids) (void)disconnect(id);
    // Cancelling does not erase anything. Each on_connected still runs, removes its own entry and
    // reports the failure to its callback.
    for (auto& [connecting, cancellable] : m_connecting) g_cancellable_cancel(cancellable.get());
}

}  // namespace qv
