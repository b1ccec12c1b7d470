/*
 * Runs the main GTK window around the web view and implements HostWindow for it. Closing is a
 * handshake with the page. A delete request sends close-requested with a fresh id, and the window
 * is destroyed only when the page answers that id with allow, or when no page listener took the
 * event. All signal handlers share this object's state. After on_destroy clears m_window, every
 * method does nothing or returns a default. Sizes reach the page in device pixels, which are the
 * logical size times the scale factor.
 */
#include "gtk.window.h"

#include <algorithm>

namespace qv::gtk {

Window::Window(GtkApplication* app, WebView& view) : m_view(view) {
    m_window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_window_set_title(m_window, "RI Duda");
    gtk_window_set_default_size(m_window, k_initial_width, k_initial_height);
    GdkGeometry hints{};
    hints.min_width = k_minimum_width;
    hints.min_height = k_minimum_height;
    gtk_window_set_geometry_hints(m_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(m_window), m_view.widget());

    // All four handlers use `this` as their data, which lets the destructor disconnect them
    // together by data.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(&Window::on_delete), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(&Window::on_state), this);
    g_signal_connect(m_window, "size-allocate", G_CALLBACK(&Window::on_size_allocate), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(&Window::on_destroy), this);
    // A close from the page itself destroys the window directly, skipping the close-requested
    // handshake.
    m_view.on_close([this] { destroy(); });
}

Window::~Window() {
    // m_window is nullptr once GTK has destroyed the window, and its handlers went with it.
    if (m_window) g_signal_handlers_disconnect_by_data(m_window, this);
    // Clears the lambda that captures `this`, so the view cannot call into a destroyed Window.
    m_view.on_close({});
}

void Window::show() { gtk_widget_show_all(GTK_WIDGET(m_window)); }

void Window::destroy() {
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window));
}

void Window::request_close() {
    // Calls the handler directly with no event, so a requested close follows the same guard as the
    // title bar's button.
    if (m_window) on_delete(GTK_WIDGET(m_window), nullptr, this);
}

gboolean Window::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<Window*>(self_ptr);
    // The page decides; while it is deciding, further requests change nothing.
    if (self->m_close_pending) return TRUE;
    self->m_close_pending = true;
    // Each request gets a new id. For example, if the page refuses id 1, the next request is id 2,
    // and a late answer for 1 is then ignored.
    const long id = ++self->m_close_id;
    self->m_view.emit_event(Json{{"event", "close-requested"}, {"payload", {{"id", id}}}}, [self, id](bool taken) {
        // The result is ignored when the page took the event, when a newer request has begun, or
        // when the request was already answered or the window destroyed.
        if (taken || id != self->m_close_id || !self->m_close_pending) return;
        // No close listener on the page (or no page): close at once.
        self->m_close_pending = false;
        self->destroy();
    });
    // Returning TRUE stops GTK's default destroy; this code alone decides when to destroy.
    return TRUE;
}

void Window::answer_close_request(long id, bool allow) {
    if (!m_close_pending || id != m_close_id) return;
    m_close_pending = false;
    if (allow) destroy();
}

gboolean Window::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
    auto* self = static_cast<Window*>(self_ptr);
    // Returning FALSE lets other handlers of the event still run.
    self->m_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void Window::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self_ptr) {
    auto* self = static_cast<Window*>(self_ptr);
    // size-allocate fires often, so an event reaches the page only when the device-pixel size
    // changes. For example, 1280x800 at scale 2 is reported once, as 2560x1600.
    const PixelSize size = self->inner_size();
    if (size.width == self->m_last_size.width && size.height == self->m_last_size.height) return;
    self->m_last_size = size;
    self->m_view.emit_event(Json{{"event", "resized"}, {"payload", {{"width", size.width}, {"height", size.height}}}});
}

void Window::on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<Window*>(self_ptr);
    self->m_window = nullptr;
    // Resets the pending close, so a completion arriving later finds nothing to do.
    self->m_close_pending = false;
}

std::optional<MonitorInfo> Window::current_monitor() const {
    if (!m_window) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    // An unrealized window has no GdkWindow, so the primary monitor is used instead, and failing
    // that, the first monitor.
    GdkMonitor* monitor =
        gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const double scale = gdk_monitor_get_scale_factor(monitor);
    // The work area is in logical pixels and is scaled to device pixels. For example, 1920x1040 at
    // scale 2 gives 3840x2080.
    return MonitorInfo{{area.width * scale, area.height * scale}, scale};
}

PixelSize Window::inner_size() const {
    if (!m_window) return {};
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    const double scale = scale_factor();
    return {width * scale, height * scale};
}

double Window::scale_factor() const { return m_window ? gtk_widget_get_scale_factor(GTK_WIDGET(m_window)) : 1; }

void Window::set_size(PixelSize logical) {
    if (!m_window) return;
    // The size is truncated to whole pixels and raised to the minimum. For example, 800.7x500
    // becomes 960x600.
    m_requested_size = {std::max<double>(k_minimum_width, static_cast<int>(logical.width)),
                        std::max<double>(k_minimum_height, static_cast<int>(logical.height))};
    gtk_window_resize(m_window, static_cast<int>(m_requested_size.width), static_cast<int>(m_requested_size.height));
}

void Window::center() {
    if (!m_window) return;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    GdkMonitor* monitor =
        gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : gdk_display_get_primary_monitor(display);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(m_window, &width, &height);
    // gtk_window_move places the frame, so the decorations count; a size just asked for may not
    // have reached the window yet, so it wins over the current one.
    int extra_width = 0;
    int extra_height = 0;
    if (gdk_window) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk_window, &frame);
        extra_width = std::max(0, frame.width - width);
        extra_height = std::max(0, frame.height - height);
    }
    // A width of 0 means set_size has never been called, so the current size is used.
    if (m_requested_size.width > 0) {
        width = static_cast<int>(m_requested_size.width);
        height = static_cast<int>(m_requested_size.height);
    }
    width += extra_width;
    height += extra_height;
    // The centring offset is clamped at 0, so a window wider than the work area starts at its left
    // edge. For example, an area 1000 wide and a window 1200 wide give x = area.x.
    gtk_window_move(m_window, area.x + std::max(0, (area.width - width) / 2),
                    area.y + std::max(0, (area.height - height) / 2));
}

void Window::set_fullscreen(bool on) {
    if (!m_window) return;
    if (on)
        gtk_window_fullscreen(m_window);
    else
        gtk_window_unfullscreen(m_window);
}

// This follows window-state-event, so after set_fullscreen it changes only once the window manager
// reports the new state.
bool Window::is_fullscreen() const { return m_fullscreen; }

}  // namespace qv::gtk
