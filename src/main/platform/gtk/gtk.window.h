// The application's single window "main": a GTK window holding the web view.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "gtk.webview.h"
#include "host_window.h"

namespace qv::gtk {

inline constexpr int k_initial_width = 1280;
inline constexpr int k_initial_height = 800;
inline constexpr int k_minimum_width = 960;
inline constexpr int k_minimum_height = 600;

class Window final : public HostWindow {
public:
    Window(GtkApplication* app, WebView& view);
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() override;

    void show();
    // Asks to close through the page's close guard, as the title bar's button does.
    void request_close();
    void destroy();
    GtkWindow* gtk_window() const { return m_window; }

    std::optional<MonitorInfo> current_monitor() const override;
    PixelSize inner_size() const override;
    double scale_factor() const override;
    void set_size(PixelSize logical) override;
    void center() override;
    void set_fullscreen(bool on) override;
    bool is_fullscreen() const override;
    void answer_close_request(long id, bool allow) override;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);

    WebView& m_view;
    GtkWindow* m_window = nullptr;  // owned by GTK's toplevel list until destroyed
    bool m_fullscreen = false;
    bool m_close_pending = false;
    long m_close_id = 0;
    PixelSize m_last_size;
    PixelSize m_requested_size;  // logical, the last size asked for
};

}  // namespace qv::gtk
