#include "websocket_lifetime.h"

#include <memory>
#include <utility>

namespace qv {
namespace {

constexpr guint kQuietCheckMs = 20;
constexpr const char* kClosingInTurn = "qv-closing-in-turn";

void on_error(SoupWebsocketConnection* connection, GError* error, gpointer) {
    // Only while open: once closing, libsoup's own close is already in line (and a second close is
    // refused). A prejudiced error (a broken stream) closes the stream before this can queue anything.
    if (soup_websocket_connection_get_state(connection) != SOUP_WEBSOCKET_STATE_OPEN) return;
    // Our close can fail to write and report a new error before libsoup marks the close as sent:
    // that error is libsoup's to handle (it drops the stream), not a reason to close again.
    if (g_object_get_data(G_OBJECT(connection), kClosingInTurn)) return;
    g_object_set_data(G_OBJECT(connection), kClosingInTurn, GINT_TO_POINTER(1));
    gushort code = SOUP_WEBSOCKET_CLOSE_GOING_AWAY;
    if (error && error->domain == SOUP_WEBSOCKET_ERROR) {
        switch (error->code) {
            case SOUP_WEBSOCKET_CLOSE_PROTOCOL_ERROR:
            case SOUP_WEBSOCKET_CLOSE_UNSUPPORTED_DATA:
            case SOUP_WEBSOCKET_CLOSE_BAD_DATA:
            case SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION:
            case SOUP_WEBSOCKET_CLOSE_TOO_BIG:
                code = static_cast<gushort>(error->code);
                break;
            default:
                break;
        }
    }
    soup_websocket_connection_close(connection, code, nullptr);
}

struct Retiring {
    GObjectPtr<SoupWebsocketConnection> connection;  // empty once released
};

gboolean check_quiet(gpointer data) {
    auto* retiring = static_cast<Retiring*>(data);
    if (has_pending_sources(retiring->connection.get())) return G_SOURCE_CONTINUE;
    retiring->connection.reset();
    return G_SOURCE_REMOVE;
}

void forget_retiring(gpointer data) {
    std::unique_ptr<Retiring> retiring(static_cast<Retiring*>(data));
    // Still held: the context went away first (the process is ending), and finalising the connection
    // now could abort; keeping the reference is the safe end.
    (void)retiring->connection.release();
}

}  // namespace

void close_in_turn_on_error(SoupWebsocketConnection* connection) {
    g_signal_connect(connection, "error", G_CALLBACK(&on_error), nullptr);
}

bool has_pending_sources(SoupWebsocketConnection* connection) {
    GMainContext* context = g_main_context_get_thread_default();
    if (!context) context = g_main_context_default();
    return g_main_context_find_source_by_user_data(context, connection) != nullptr;
}

void release_when_quiet(GObjectPtr<SoupWebsocketConnection> connection) {
    if (!connection) return;
    GSource* source = g_timeout_source_new(kQuietCheckMs);
    g_source_set_callback(source, &check_quiet, new Retiring{std::move(connection)}, &forget_retiring);
    GMainContextPtr context(g_main_context_ref_thread_default());
    g_source_attach(source, context.get());
    g_source_unref(source);
}

}  // namespace qv
