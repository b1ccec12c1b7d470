// qv-demo-service: the RI Duda demo back end on 127.0.0.1 over HTTPS/WSS.
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/service_app.h"

namespace {

gboolean quit_loop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qv::svc;
    using qv::GMainLoopPtr;
    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = parse_options(args);
    if (!options) {
        std::fprintf(stderr, "qv-demo-service: %s\n%s", options.error().message.c_str(), usage_text().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    ServiceConfig config;
    config.options = *options;
    auto app = ServiceApp::start(std::move(config));
    if (!app) {
        std::fprintf(stderr, "qv-demo-service: %s\n", app.error().message.c_str());
        return 1;
    }
    // Signals are caught before anything is printed: a script may stop the service as soon
    // as it has read the origin, and that must still be an orderly exit.
    GMainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
    g_unix_signal_add(SIGINT, quit_loop, loop.get());
    g_unix_signal_add(SIGTERM, quit_loop, loop.get());
    if (auto announced = (*app)->announce(); !announced) {
        std::fprintf(stderr, "qv-demo-service: %s\n", announced.error().message.c_str());
        return 1;
    }
    g_main_loop_run(loop.get());
    return 0;
}
