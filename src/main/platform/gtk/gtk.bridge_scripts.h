// The scripts the host injects into the top frame of the embedded page.
#pragma once

namespace qv::gtk {

// The isolated world that alone holds the IPC message handler.
inline constexpr const char* k_bridge_world = "qv-bridge";
inline constexpr const char* k_message_handler = "qv";

// Runs in the isolated world: relays requests to the handler and host events to the page.
extern const char* const k_isolated_bridge_script;
// Runs in the page's world: the host object the interface sees (window.__qvHost).
extern const char* const k_page_bridge_script;

}  // namespace qv::gtk
