// The WebSocket bridge: the page's tick socket, opened by libsoup from the host. Incoming messages go
// to a sink (the web view's host events) as {type, data} with the kinds "Text", "Binary", "Ping",
// "Pong" and "Close".
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "command_table.h"
#include "glib_ptr.h"
#include "http_bridge.h"
#include "result.h"
#include "settings.h"

namespace qv {

inline constexpr const char* k_unknown_socket_error = "网络桥连接不存在或已关闭";
inline constexpr const char* k_too_many_sockets_error = "网络桥连接过多";
inline constexpr const char* k_bad_socket_text_error = "网络桥消息无效";

struct WsBridgeOptions {
    std::size_t max_sockets = 8;  // the page needs one; a reconnect closes the old one first
    std::string user_agent = "RI-Duda-Bridge/1.4.11";
};

class WsBridge {
public:
    // A message for the page: the connection id and {type, data}.
    using Sink = std::function<void(std::uint64_t id, const Json& message)>;
    using Connected = std::function<void(Result<std::uint64_t>)>;

    WsBridge(ServiceOrigin service, GTlsDatabase* trust, WsBridgeOptions options = {});
    ~WsBridge();
    WsBridge(const WsBridge&) = delete;
    WsBridge& operator=(const WsBridge&) = delete;

    void set_sink(Sink sink) { m_sink = std::move(sink); }

    // Checks the scope, then opens the socket with the page's headers (its Origin among them).
    // `done` runs once, from the main loop, with the connection id or the error text.
    void connect(const std::string& url, const HeaderList& headers, Connected done);
    Status send(std::uint64_t id, const std::string& text);
    // Closes the socket; the page hears nothing more from it.
    Status disconnect(std::uint64_t id);
    // Closes every socket and stops every connect in progress (the page went away).
    void disconnect_all();

    std::size_t open_count() const { return m_sockets.size(); }

private:
    struct Socket;
    struct Connecting;
    static void on_connected(GObject* source, GAsyncResult* result, gpointer data);
    static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer socket);
    static void on_pong(SoupWebsocketConnection*, GBytes* message, gpointer socket);
    static void on_closed(SoupWebsocketConnection*, gpointer socket);
    static void on_error(SoupWebsocketConnection*, GError* error, gpointer socket);
    void deliver(std::uint64_t id, const Json& message);
    void forget(std::uint64_t id);

    ServiceOrigin m_service;
    WsBridgeOptions m_options;
    GObjectPtr<SoupSession> m_session;
    Sink m_sink;
    std::uint64_t m_next_id = 1;
    std::map<std::uint64_t, std::unique_ptr<Socket>> m_sockets;
    std::map<Connecting*, GObjectPtr<GCancellable>> m_connecting;
};

}  // namespace qv
