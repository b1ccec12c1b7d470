// The GTK platform behind platform.h.
#include <cstdio>

#include "gtk.app.h"
#include "gtk.bridges.h"
#include "gtk.native.h"
#include "gtk.smoke.h"
#include "gtk.window.h"
#include "platform/platform.h"
#include "smoke_commands.h"
#include "window_commands.h"

namespace qv::platform {
namespace {

// Adapts gtk::App to the platform-neutral Application. Construction registers the self-check
// commands at once. The window, bridge and native commands wait until the app reports that its
// window is ready.
class GtkApplication final : public Application {
public:
    GtkApplication(const Settings& settings, CommandTable& commands, const EmbeddedFiles& files, HttpBridge& http,
                   WsBridge& sockets)
        : m_app(settings, commands, files) {
        add_smoke_commands(commands, settings, gtk::smoke_host(settings, m_app));
        // The lambda holds references to commands, settings and both bridges, so each must outlive
        // the app. It runs once the window and web view exist, because everything it wires up
        // needs them.
        m_app.on_window_ready([&commands, &settings, &http, &sockets](gtk::App& ready) {
            add_window_commands(commands, *ready.window());
            gtk::connect_bridges(*ready.web_view(), http, sockets);
            gtk::trust_pinned_service_in_view(*ready.web_view(), settings);
            add_native_commands(commands, gtk::native_services(settings, ready.window()->gtk_window()));
            // Two parts of the host claiming one command name is a build fault, not something to run with.
            if (!commands.refused().empty()) {
                // Only the first refused name is printed; any others remain in commands.refused().
                std::fprintf(stderr, "RI Duda desktop failed to start: command registered twice: %s\n",
                             commands.refused().front().c_str());
                // This ends the run with status 1 instead of running on a table with a duplicate
                // registration.
                ready.request_exit(1);
            }
        });
    }

    Result<int> run() override { return m_app.run(); }
    void request_exit_soon(int status) override { m_app.request_exit_soon(status); }

private:
    gtk::App m_app;
};

}  // namespace

// The caller owns the result; the references it is given are kept, not copied.
std::unique_ptr<Application> make_application(const Settings& settings, CommandTable& commands,
                                              const EmbeddedFiles& files, HttpBridge& http, WsBridge& sockets) {
    return std::make_unique<GtkApplication>(settings, commands, files, http, sockets);
}

}  // namespace qv::platform
