// RI Duda desktop host: one window with the web view and the embedded interface.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bridge_commands.h"
#include "command_table.h"
#include "embedded_files.h"
#include "platform/platform.h"
#include "settings.h"
#include "smoke_commands.h"
#include "smoke_watchdog.h"
#include "tls_trust.h"

namespace {

int fail_start(const std::string& message) {
    std::fprintf(stderr, "RI Duda desktop failed to start: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto text = qv::informational_text(args, QV_VERSION)) {
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    auto settings = qv::load_settings(
        args,
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        QV_APP_ID, QV_DEFAULT_SERVICE_ORIGIN);
    if (!settings) return fail_start(settings.error().message);

    qv::CommandTable commands;

    // The network bridges: the service's TLS trust is set once, before any connection.
    auto trust = qv::make_service_trust(settings->service_cert);
    if (!trust) return fail_start(trust.error().message);
    qv::install_default_trust(trust->get());
    qv::HttpBridge http_bridge(settings->service, trust->get());
    qv::WsBridge socket_bridge(settings->service, trust->get());
    add_bridge_commands(commands, *settings, http_bridge, socket_bridge);

    auto app =
        qv::platform::make_application(*settings, commands, qv::EmbeddedFiles::built_in(), http_bridge, socket_bridge);
    // Self-check mode only: the run ends with status 2 when it has not ended by itself in time. The
    // second watchdog ends the process outright should the event loop be too stuck to exit.
    std::optional<qv::Watchdog> watchdog;
    std::optional<qv::Watchdog> last_resort;
    if (settings->native_smoke) {
        watchdog.emplace(settings->smoke_watchdog, [&app] { app->request_exit_soon(qv::k_smoke_watchdog_status); });
        last_resort.emplace(settings->smoke_watchdog + std::chrono::seconds(10),
                            [] { std::_Exit(qv::k_smoke_watchdog_status); });
    }
    // Two parts of the host claiming one command name is a build fault, not something to run with.
    if (!commands.refused().empty()) return fail_start("command registered twice: " + commands.refused().front());
    auto status = app->run();
    if (!status) return fail_start(status.error().message);
    return *status;
}
