// The bridges' IPC side: the service origin for the page, cancel and credit for HTTP bodies (the
// requests themselves travel through the embedded scheme), and the WebSocket operations.
#pragma once

#include "command_table.h"
#include "http_bridge.h"
#include "settings.h"
#include "ws_bridge.h"

namespace qv {

// Host event that carries incoming WebSocket messages: payload {id, message: {type, data}}.
inline constexpr const char* k_socket_event = "socket-message";

// service_origin {} → "https://host[:port]"
// http_cancel {id} → null; http_body_credit {id, bytes} → null
// ws_connect {url, headers?} → {id}; ws_send {id, text} → null; ws_disconnect {id} → null
void add_bridge_commands(CommandTable& table, const Settings& settings, HttpBridge& http, WsBridge& sockets);

}  // namespace qv
