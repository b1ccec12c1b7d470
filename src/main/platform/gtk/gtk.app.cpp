#include "gtk.app.h"

#include "gtk.webview.h"
#include "gtk.window.h"

namespace qv::gtk {

App::App(const Settings& settings, CommandTable& commands, const EmbeddedFiles& files)
    : m_settings(settings), m_commands(commands), m_files(files) {}

App::~App() {
    m_window.reset();
    m_view.reset();
}

Result<int> App::run() {
    // The desktop entry is named after the application identifier; naming the program and its
    // window class after it too lets the desktop match the window to the entry (and its icon).
    g_set_prgname(m_settings.app_id.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    gdk_set_program_class(m_settings.app_id.c_str());
    gtk_window_set_default_icon_name(m_settings.app_id.c_str());
    // Several instances may run side by side (tests); the identifier still names the application.
    m_app = GObjectPtr<GtkApplication>::adopt(gtk_application_new(m_settings.app_id.c_str(), G_APPLICATION_NON_UNIQUE));
    if (!m_app) return fail("invalid application identifier: " + m_settings.app_id);
    g_signal_connect(m_app.get(), "activate", G_CALLBACK(&App::on_activate), this);
    const int status = g_application_run(G_APPLICATION(m_app.get()), 0, nullptr);
    if (!m_view) return fail("the window could not be created");
    return m_exit_requested ? m_exit_status : status;
}

void App::on_activate(GtkApplication* app, gpointer self_ptr) {
    auto* self = static_cast<App*>(self_ptr);
    if (self->m_window) return;
    self->m_view = std::make_unique<WebView>(self->m_settings, self->m_commands, self->m_files);
    self->m_window = std::make_unique<Window>(app, *self->m_view);
    if (self->m_on_ready) self->m_on_ready(*self);
    self->m_window->show();
    self->m_view->load_start_document();
}

void App::request_exit(int status) {
    m_exit_status = status;
    m_exit_requested = true;
    if (m_window) m_window->destroy();
    if (m_app) g_application_quit(G_APPLICATION(m_app.get()));
}

void App::request_exit_soon(int status) {
    struct Pending {
        App* app;
        int status;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            const auto* pending = static_cast<Pending*>(data);
            pending->app->request_exit(pending->status);
            return G_SOURCE_REMOVE;
        },
        new Pending{this, status}, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace qv::gtk
