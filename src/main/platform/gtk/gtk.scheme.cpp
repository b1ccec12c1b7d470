/*
 * Serves the embedded interface over the app scheme. WebKit hands each request of that scheme to
 * the static on_request, which forwards to serve. serve first tries a code route for the exact
 * path, then an embedded file, and otherwise refuses with not found. finish_scheme_request is the
 * single exit that turns either kind of answer into a WebKit response or a load error. Each HTML
 * file gets a fresh style nonce and a matching Content-Security-Policy on every request.
 * register_on passes `this` with no destroy notify, so the handler must outlive the web context.
 */
#include "gtk.scheme.h"

#include <libsoup/soup.h>

#include "content_policy.h"
#include "gtk.ptr.h"

namespace qv::gtk {

bool is_embedded_url(const char* url) {
    if (!url) return false;
    const GUriPtr uri(g_uri_parse(url, G_URI_FLAGS_NONE, nullptr));
    return uri && g_strcmp0(g_uri_get_scheme(uri.get()), k_app_scheme) == 0 &&
           g_strcmp0(g_uri_get_host(uri.get()), k_app_host) == 0 && !g_uri_get_userinfo(uri.get()) &&
           g_uri_get_port(uri.get()) == -1;
}

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer) {
    // A refusal becomes a GIO error, so the page sees a failed load rather than an HTTP status.
    if (auto* refusal = std::get_if<SchemeRefusal>(&answer)) {
        const GErrorPtr error(g_error_new_literal(G_IO_ERROR, refusal->code, refusal->message.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto& response = std::get<SchemeResponse>(answer);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Setting the headers hides the response's own content type, so it travels among them.
    for (const auto& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    // -1 tells WebKit the length is unknown. It stays -1 only when the caller supplied its own
    // stream.
    gint64 length = -1;
    if (!response.stream) {
        // The body moves to the heap and the GBytes owns it through the free lambda. The memory
        // stream can therefore outlive this function without the body being copied.
        auto* body = new std::string(std::move(response.body));
        const GBytesPtr bytes(g_bytes_new_with_free_func(
            body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body));
        response.stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
        length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
    }
    const auto reply =
        GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(response.stream.get(), length));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), response.reason.c_str());
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void SchemeHandler::register_on(WebKitWebContext* context) {
    // The nullptr destroy notify means WebKit never frees the handler; its lifetime stays with
    // whoever owns it.
    webkit_web_context_register_uri_scheme(context, k_app_scheme, &SchemeHandler::on_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marking the scheme secure lets its pages count as a secure context.
    webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
}

void SchemeHandler::on_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<SchemeHandler*>(self)->serve(request);
}

void SchemeHandler::serve(WebKitURISchemeRequest* request) const {
    const char* url = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // Routes are consulted only for the exact embedded origin, and the path must match a key
    // exactly; no prefix matching takes place.
    if (path && is_embedded_url(url)) {
        if (const auto route = m_routes.find(std::string_view(path)); route != m_routes.end())
            return route->second(request);
    }
    // A URL of any other origin leaves `file` empty and is refused, even when its path names an
    // embedded file.
    auto file = is_embedded_url(url) && path ? m_files.read(path) : std::nullopt;
    if (!file) {
        return finish_scheme_request(
            request, SchemeRefusal{G_IO_ERROR_NOT_FOUND, std::string("not found: ") + (path ? path : "")});
    }
    SchemeResponse response;
    response.headers = {{"Content-Type", std::string(file->content_type)},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Cache-Control", "no-cache"}};
    if (file->content_type.starts_with("text/html")) {
        // Every HTML load gets a new nonce, which is written into the page's styles and named in
        // the policy, so the two always agree.
        PolicyExtras extras{make_nonce(), {}};
        file->bytes = apply_style_nonce(std::move(file->bytes), extras.style_nonce);
        response.headers.emplace_back("Content-Security-Policy", content_security_policy(m_settings.service, extras));
    }
    response.body = std::move(file->bytes);
    finish_scheme_request(request, std::move(response));
}

}  // namespace qv::gtk
