#include "gtk.bridges.h"

#include <string>

#include "bridge_commands.h"
#include "gtk.ptr.h"
#include "gtk.scheme.h"
#include "gtk.webview.h"

namespace qv::gtk {

namespace {

constexpr gsize k_max_description_bytes = 17 * 1024 * 1024;  // a 16 MiB body plus its description

SchemeResponse bridge_response(int status, const char* reason, const char* content_type) {
    SchemeResponse response;
    response.status = status;
    response.reason = reason;
    response.headers = {
        {"Content-Type", content_type}, {"X-Content-Type-Options", "nosniff"}, {"Cache-Control", "no-store"}};
    return response;
}

void answer_error(WebKitURISchemeRequest* request, const std::string& message) {
    SchemeResponse response = bridge_response(502, "Bad Gateway", "application/json; charset=utf-8");
    response.headers.emplace_back("X-QV-Bridge-Error", "1");
    response.body = Json{{"error", message}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    finish_scheme_request(request, std::move(response));
}

// Only the embedded page may use the route: the web view shows the embedded origin, the request is
// same-origin (no Origin header, or ours) and carries the bridge's header, which a cross-origin
// document could only send after a preflight that this scheme never answers.
bool from_embedded_page(WebKitURISchemeRequest* request) {
    if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0) return false;
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    if (!view || !is_embedded_url(webkit_web_view_get_uri(view))) return false;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!headers) return false;
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (origin && g_strcmp0(origin, k_app_origin) != 0) return false;
    return g_strcmp0(soup_message_headers_get_one(headers, "X-QV-Bridge"), "1") == 0;
}

std::optional<std::string> read_description(WebKitURISchemeRequest* request) {
    auto body = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
    if (!body) return std::nullopt;
    // WebKit hands the request body over from memory, so reading it here does not block.
    std::string text;
    char buffer[16384];
    while (true) {
        const gssize got = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > k_max_description_bytes) return std::nullopt;
    }
    return text;
}

}  // namespace

void serve_http_bridge(WebKitURISchemeRequest* request, HttpBridge& bridge) {
    if (!from_embedded_page(request))
        return finish_scheme_request(request, SchemeRefusal{G_IO_ERROR_PERMISSION_DENIED, "not allowed"});
    const auto text = read_description(request);
    const Json description = text ? Json::parse(*text, nullptr, false) : Json();
    auto parsed = parse_http_request(description);
    if (!parsed) return answer_error(request, parsed.error().message);

    const std::string id = parsed->id;
    auto pending = GObjectPtr<WebKitURISchemeRequest>::borrow(request);
    bridge.send(std::move(*parsed), [pending, id](Result<HttpResponse> response) {
        if (!response) return answer_error(pending.get(), response.error().message);
        Json headers = Json::array();
        for (const auto& [name, value] : response->head.headers) headers.push_back(Json::array({name, value}));
        const Json meta{{"id", id},
                        {"status", response->head.status},
                        {"statusText", response->head.reason},
                        {"headers", std::move(headers)},
                        {"window", response->window}};
        SchemeResponse answer = bridge_response(200, "OK", "application/octet-stream");
        // Header values must be ASCII: escape everything else.
        answer.headers.emplace_back("X-QV-Bridge-Response", meta.dump(-1, ' ', true, Json::error_handler_t::replace));
        answer.stream = std::move(response->body);
        finish_scheme_request(pending.get(), std::move(answer));
    });
}

void connect_bridges(WebView& view, HttpBridge& http, WsBridge& sockets) {
    view.scheme().add_route(k_http_bridge_path,
                            [&http](WebKitURISchemeRequest* request) { serve_http_bridge(request, http); });
    sockets.set_sink([&view, &sockets](std::uint64_t id, const Json& message) {
        view.emit_event(Json{{"event", k_socket_event}, {"payload", {{"id", id}, {"message", message}}}},
                        [&sockets, id](bool taken) {
                            // Nobody listens any more (the page went away between two messages).
                            if (!taken) (void)sockets.disconnect(id);
                        });
    });
    view.on_page_reset([&http, &sockets] {
        http.cancel_all();
        sockets.disconnect_all();
    });
}

void trust_pinned_service_in_view(WebView& view, const Settings& settings) {
    if (!settings.automation || settings.service_cert.empty()) return;
    auto certificate =
        GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(settings.service_cert.c_str(), nullptr));
    if (!certificate) return;
    std::string host = settings.service.host;
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(WEBKIT_WEB_VIEW(view.widget())),
                                                      certificate.get(), host.c_str());
}

}  // namespace qv::gtk
