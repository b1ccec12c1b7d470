// The HTTP fetch bridge: the page's requests to the service's "/api/" paths, sent by libsoup from the
// host. Platform-neutral (GLib, GIO, libsoup); the web view glue that carries requests and bodies
// between the page and this class lives in platform/gtk.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_table.h"
#include "glib_ptr.h"
#include "result.h"
#include "settings.h"

namespace qv {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class RequestPriority { Auto, High, Low };

// What the page asks for. Everything in it is untrusted until parse_http_request has checked it.
struct HttpRequest {
    std::string id;  // chosen by the page; names the request for cancel and credit
    std::string url;
    std::string method = "GET";
    HeaderList headers;
    std::optional<std::string> body;
    RequestPriority priority = RequestPriority::Auto;
};

// Reads the page's headers, as [[name, value], ...] or {name: value}: names must be tokens, values
// must not break a line; at most 64 headers and 64 KiB.
Result<HeaderList> parse_header_list(const Json& headers);

// Headers that belong to the connection or the framing, which libsoup writes itself.
bool is_bridge_owned_header(std::string_view name);

// Reads {id, url, method?, headers?: [[name, value], ...], body?: text, priority?: "high"|"low"|"auto"}.
// Header names and values must be valid on the wire; framing and hop-by-hop headers (Host,
// Content-Length, Connection, ...) are dropped, as a browser's fetch drops them.
Result<HttpRequest> parse_http_request(const Json& description);

struct HttpResponseHead {
    int status = 0;
    std::string reason;
    HeaderList headers;
};

struct HttpResponse {
    HttpResponseHead head;
    // The upstream body. It hands out at most the reader's credit (the window, then whatever
    // grant() adds), so a reader that stops makes the host stop reading from the network.
    GObjectPtr<GInputStream> body;
    std::uint64_t window = 0;
};

struct HttpBridgeOptions {
    std::uint64_t window_bytes = 4 * 1024 * 1024;
    std::size_t max_active = 256;
    std::string user_agent = "RI-Duda-Bridge/1.4.11";
    std::string page_origin = "app://localhost";
};

inline constexpr const char* k_bad_bridge_request_error = "网络桥请求无效";
inline constexpr const char* k_duplicate_request_error = "网络桥请求编号重复";
inline constexpr const char* k_bridge_busy_error = "网络桥请求过多";
inline constexpr const char* k_bridge_cancelled_error = "网络桥请求已取消";

class HttpBridge {
public:
    using Done = std::function<void(Result<HttpResponse>)>;

    // `trust` is the TLS database for the service (the pinned certificate or the system store).
    HttpBridge(ServiceOrigin service, GTlsDatabase* trust, HttpBridgeOptions options = {});
    ~HttpBridge();
    HttpBridge(const HttpBridge&) = delete;
    HttpBridge& operator=(const HttpBridge&) = delete;

    // Checks the scope, then sends. `done` runs exactly once, from the main loop: with the upstream
    // status, headers and body stream, or with the error text (scope, transport, TLS, cancelled).
    // A refused request makes no connection.
    void send(HttpRequest request, Done done);

    // Cancels a request that is being sent, or the body that is being read. Unknown ids (already
    // finished) are fine: the page cannot know when the host let go.
    void cancel(const std::string& id);

    // The reader consumed `bytes` more of the body: that much more may be read from the network.
    void grant(const std::string& id, std::uint64_t bytes);

    // Cancels everything (the page went away).
    void cancel_all();

    // Requests that are sending or whose body is still held by a reader.
    std::size_t active() const { return m_entries.size(); }

private:
    struct Entry;
    struct Sending;
    static void on_sent(GObject* source, GAsyncResult* result, gpointer data);
    static void on_body_gone(gpointer entry, GObject* stream);
    void finish_sending(Sending& sending, GAsyncResult* result);

    ServiceOrigin m_service;
    HttpBridgeOptions m_options;
    GObjectPtr<SoupSession> m_session;
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> m_entries;
};

}  // namespace qv
