// A raw IPC message from the page, as the host's command table receives it: the bridge commands
// (with real HTTP and WebSocket bridges behind them) and the page's fetch description. Every
// message must be answered exactly once, with a value or an error text.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge_commands.h"
#include "bridge_scope.h"
#include "http_bridge.h"
#include "ws_bridge.h"

namespace {

using namespace qv;

// Nothing listens on port 1: an in-scope socket connects and is refused at once.
constexpr const char* k_service = "https://127.0.0.1:1";

struct Host {
    Settings settings;
    HttpBridge http;
    WsBridge sockets;
    CommandTable table;

    explicit Host(ServiceOrigin service)
        : settings{.service = service}, http(service, nullptr), sockets(service, nullptr) {
        add_bridge_commands(table, settings, http, sockets);
        // What the web view glue does with a fetch description before it sends anything.
        table.add({"http_fetch", {}, [this](const Json& args, Reply reply) {
                       auto request = parse_http_request(args);
                       if (!request) return reply(request.error());
                       auto url = check_http_scope(settings.service, request->url);
                       if (!url) return reply(url.error());
                       reply(Json(*url));
                   }});
    }
};

Host& host() {
    static Host* instance = new Host(parse_service_origin(k_service).value());
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Host& h = host();
    int replies = 0;
    h.table.dispatch_message(std::string(reinterpret_cast<const char*>(data), size), [&replies](Result<Json> answer) {
        ++replies;
        // An error answer is a text the page shows; a value must be JSON that can be sent.
        if (answer)
            (void)answer->dump(-1, ' ', false, Json::error_handler_t::replace);
        else if (answer.error().message.empty())
            std::abort();
    });
    // Answers that wait on the network (a refused socket) arrive from the main loop.
    for (int spins = 0; replies == 0 && spins < 10000; ++spins) g_main_context_iteration(nullptr, TRUE);
    if (replies != 1) std::abort();
    h.http.cancel_all();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return 0;
}
