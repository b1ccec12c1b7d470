#include "gtk.scheme.h"

#include <libsoup/soup.h>

#include "content_policy.h"
#include "gtk.ptr.h"

namespace qv::gtk {

bool is_embedded_url(const char* url) {
    if (!url) return false;
    GUri* uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    const bool embedded = g_strcmp0(g_uri_get_scheme(uri), k_app_scheme) == 0 &&
                          g_strcmp0(g_uri_get_host(uri), k_app_host) == 0 && !g_uri_get_userinfo(uri) &&
                          g_uri_get_port(uri) == -1;
    g_uri_unref(uri);
    return embedded;
}

void SchemeHandler::register_on(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, k_app_scheme, &SchemeHandler::on_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, k_app_scheme);
}

void SchemeHandler::on_request(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<SchemeHandler*>(self)->serve(request);
}

void SchemeHandler::serve(WebKitURISchemeRequest* request) const {
    const char* url = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && is_embedded_url(url)) {
        if (const auto route = m_routes.find(std::string_view(path)); route != m_routes.end())
            return route->second(request);
    }
    auto file = is_embedded_url(url) && path ? m_files.read(path) : std::nullopt;
    if (!file) {
        GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : ""));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Setting the headers hides the response's own content type, so it goes in here.
    soup_message_headers_append(headers, "Content-Type", std::string(file->content_type).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    if (file->content_type.starts_with("text/html")) {
        PolicyExtras extras{make_nonce(), {}};
        file->bytes = apply_style_nonce(std::move(file->bytes), extras.style_nonce);
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    content_security_policy(m_settings.service, extras).c_str());
    }

    auto* body = new std::string(std::move(file->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);

    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace qv::gtk
