// RI Duda desktop host: one window with the web view and the embedded interface.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge_commands.h"
#include "command_table.h"
#include "demo_service.h"
#include "embedded_files.h"
#include "platform/platform.h"
#include "settings.h"
#include "smoke_commands.h"
#include "smoke_watchdog.h"
#include "tls_trust.h"

namespace {

// A first start creates the demo service's certificate, database and demo account.
constexpr auto k_demo_service_start_limit = std::chrono::seconds(30);

int fail_start(const std::string& message) {
    std::fprintf(stderr, "RI Duda desktop failed to start: %s\n", message.c_str());
    return 1;
}

// With no service named, the host serves itself with the demo service installed beside it (its
// data in the user's data folder); without one it keeps the build's default origin.
qv::Result<std::unique_ptr<qv::DemoService>> start_own_service(qv::Settings& settings) {
    std::unique_ptr<qv::DemoService> none;
    if (settings.service_configured) return none;
    const auto binary = qv::installed_demo_service(QV_DEMO_SERVICE_FROM_HOST);
    if (!binary) return none;
    auto service = qv::DemoService::start(*binary, qv::demo_service_data_dir(), k_demo_service_start_limit);
    if (!service) return service.error();
    auto origin = qv::parse_service_origin((*service)->origin());
    if (!origin) return qv::fail("the demo service announced " + origin.error().message);
    settings.service = std::move(*origin);
    settings.service_cert = (*service)->cert();
    return service;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (const auto text = qv::informational_text(args, QV_VERSION)) {
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    auto file = qv::read_settings_file(qv::settings_file_path());
    if (!file) return fail_start(file.error().message);
    auto settings = qv::load_settings(
        args,
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        QV_APP_ID, QV_DEFAULT_SERVICE_ORIGIN, *file);
    if (!settings) return fail_start(settings.error().message);
    // Declared before everything that talks to it, so it is stopped after them.
    auto own_service = start_own_service(*settings);
    if (!own_service) return fail_start(own_service.error().message);

    qv::CommandTable commands;
    add_demo_commands(commands, own_service->get());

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
