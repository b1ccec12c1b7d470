// Owning a libsoup WebSocket connection safely, on either side of the socket.
//
// libsoup 3.2 answers a peer's protocol violation (a bad close code, an oversized control frame, a
// reserved opcode or bit, a frame masked the wrong way) with an urgent, final close frame that jumps
// ahead of frames still queued. Once that close frame is written the stream is closed, yet the
// frames behind it restart the output source on the closed stream (GLib prints "closure cannot be
// set on GSource…"), and if the connection is finalised before that source runs the process aborts
// in soup_websocket_connection_finalize. Two rules keep every owner clear of it:
//   - `close_in_turn_on_error`: on such an error, close the connection ourselves with the same code,
//     queued after what is already waiting, so nothing is left behind the final frame;
//   - `release_when_quiet`: drop the last reference only once no main-loop source of the connection
//     is left, whatever path closed it.
#pragma once

#include <libsoup/soup.h>

#include "glib_ptr.h"

namespace qv {

// Connects the error rule to `connection` for its whole life (the handler holds no state).
void close_in_turn_on_error(SoupWebsocketConnection* connection);

// Keeps `connection` until none of its sources is attached to the calling thread's main context,
// checking every few milliseconds, then drops the reference. A context torn down first (the
// process ending) keeps the reference rather than risk the abort.
void release_when_quiet(GObjectPtr<SoupWebsocketConnection> connection);

// True while a source on the calling thread's main context still belongs to `connection`.
bool has_pending_sources(SoupWebsocketConnection* connection);

}  // namespace qv
