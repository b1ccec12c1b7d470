// The GTK application: one window "main" with the web view, and the event loop.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "command_table.h"
#include "embedded_files.h"
#include "gtk.ptr.h"
#include "result.h"
#include "settings.h"

namespace qv::gtk {

class WebView;
class Window;

class App {
public:
    App(const Settings& settings, CommandTable& commands, const EmbeddedFiles& files);
    ~App();

    // Builds the window and runs the event loop until the window is gone or an exit is asked.
    Result<int> run();
    void request_exit(int status);
    // The same from the next turn of the event loop, so that a command's answer leaves first; safe
    // to call from any thread.
    void request_exit_soon(int status);

    WebView* web_view() const { return m_view.get(); }
    Window* window() const { return m_window.get(); }

    // Called once the window exists, before the event loop runs (commands that need it).
    void on_window_ready(std::function<void(App&)> callback) { m_on_ready = std::move(callback); }

private:
    static void on_activate(GtkApplication*, gpointer self);

    const Settings& m_settings;
    CommandTable& m_commands;
    const EmbeddedFiles& m_files;
    GObjectPtr<GtkApplication> m_app;
    std::unique_ptr<WebView> m_view;
    std::unique_ptr<Window> m_window;
    std::function<void(App&)> m_on_ready;
    int m_exit_status = 0;
    bool m_exit_requested = false;
};

}  // namespace qv::gtk
