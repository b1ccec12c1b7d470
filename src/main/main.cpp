// RI Duda desktop host: one window with the web view and the embedded interface.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge_commands.h"
#include "command_table.h"
#include "embedded_files.h"
#include "native_commands.h"
#include "platform/gtk/gtk.app.h"
#include "platform/gtk/gtk.bridges.h"
#include "platform/gtk/gtk.native.h"
#include "platform/gtk/gtk.window.h"
#include "settings.h"
#include "smoke_commands.h"
#include "tls_trust.h"
#include "window_commands.h"

namespace {

int fail_start(const std::string& message) {
    std::fprintf(stderr, "RI Duda desktop failed to start: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto settings = qv::load_settings(
        args,
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        QV_APP_ID, QV_DEFAULT_SERVICE_ORIGIN);
    if (!settings) return fail_start(settings.error().message);

    qv::CommandTable commands;
    add_smoke_commands(commands, *settings);

    // The network bridges: the service's TLS trust is set once, before any connection.
    auto trust = qv::make_service_trust(settings->service_cert);
    if (!trust) return fail_start(trust.error().message);
    qv::install_default_trust(trust->get());
    qv::HttpBridge http_bridge(settings->service, trust->get());
    qv::WsBridge socket_bridge(settings->service, trust->get());
    add_bridge_commands(commands, *settings, http_bridge, socket_bridge);

    qv::gtk::App app(*settings, commands, qv::EmbeddedFiles::built_in());
    app.on_window_ready([&commands, &settings, &http_bridge, &socket_bridge](qv::gtk::App& ready) {
        add_window_commands(commands, *ready.window());
        qv::gtk::connect_bridges(*ready.web_view(), http_bridge, socket_bridge);
        qv::gtk::trust_pinned_service_in_view(*ready.web_view(), *settings);
        add_native_commands(commands, qv::gtk::native_services(*settings, ready.window()->gtk_window()));
    });
    auto status = app.run();
    if (!status) return fail_start(status.error().message);
    return *status;
}
