// The bridges' web view side. HTTP: POST app://localhost/__qv/http carries the request
// description (JSON) and is answered with the upstream status and headers (as JSON in the
// X-QV-Bridge-Response header) and the upstream body as a stream, read by the web view as the page's
// credit allows.
#pragma once

#include <webkit2/webkit2.h>

#include "http_bridge.h"
#include "ws_bridge.h"

namespace qv::gtk {

inline constexpr const char* k_http_bridge_path = "/__qv/http";

class WebView;

void serve_http_bridge(WebKitURISchemeRequest* request, HttpBridge& bridge);

// Adds the HTTP route to the view's scheme, sends incoming socket messages to the page as host
// events, and lets go of everything the page held when a new document starts loading.
void connect_bridges(WebView& view, HttpBridge& http, WsBridge& sockets);

// Under automation only (the bridge benchmark measures the web view's own fetch of the service as
// its peer): the web view trusts exactly the pinned certificate for the service host, as the
// bridges do. A normal run leaves the web view's trust alone.
void trust_pinned_service_in_view(WebView& view, const Settings& settings);

}  // namespace qv::gtk
