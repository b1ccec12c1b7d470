// The local scheme app://localhost that serves the embedded interface from memory.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "embedded_files.h"
#include "gtk.ptr.h"
#include "settings.h"

namespace qv::gtk {

inline constexpr const char* k_app_scheme = "app";
inline constexpr const char* k_app_host = "localhost";
inline constexpr const char* k_app_origin = "app://localhost";
inline constexpr const char* k_start_url = "app://localhost/index.html";

// True for URLs of the embedded origin exactly (no user info, no port).
bool is_embedded_url(const char* url);

// What a request of the embedded origin is answered with: a response (its body from memory, or a
// stream of unknown length), or a refusal that the page sees as a failed load.
struct SchemeResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
    std::string body;
    GObjectPtr<GInputStream> stream;  // when set, the body instead of `body`
};
struct SchemeRefusal {
    GIOErrorEnum code;
    std::string message;
};
using SchemeAnswer = std::variant<SchemeResponse, SchemeRefusal>;

// The one place where an answer becomes WebKit's response: status, headers, body.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer);

class SchemeHandler {
public:
    SchemeHandler(const EmbeddedFiles& files, const Settings& settings) : m_files(files), m_settings(settings) {}
    void register_on(WebKitWebContext* context);

    // A path of the embedded origin answered by code instead of a file (the HTTP bridge). The route
    // gets the request only for the exact embedded origin; it checks the rest itself.
    using Route = std::function<void(WebKitURISchemeRequest*)>;
    void add_route(std::string path, Route route) { m_routes.insert_or_assign(std::move(path), std::move(route)); }

private:
    static void on_request(WebKitURISchemeRequest* request, gpointer self);
    void serve(WebKitURISchemeRequest* request) const;

    const EmbeddedFiles& m_files;
    const Settings& m_settings;
    std::map<std::string, Route, std::less<>> m_routes;
};

}  // namespace qv::gtk
