// A URL the page hands to the HTTP or WebSocket bridge. Beyond not crashing, an accepted URL must
// come back as the service origin plus an "/api/" path, and checking that answer again must give
// the same answer: the address that was checked is the address that is sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_scope.h"

namespace {

using namespace qv;

const std::vector<ServiceOrigin>& services() {
    static const auto* list = new std::vector<ServiceOrigin>{
        parse_service_origin("https://127.0.0.1:8443").value(),
        parse_service_origin("https://api.example.test").value(),
        parse_service_origin("https://[::1]:9443").value(),
    };
    return *list;
}

bool sendable(std::string_view url) {
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '#' || c == '\\') return false;
    return true;
}

void check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    for (const auto& service : services()) {
        if (const auto http = check_http_scope(service, url)) {
            const std::string& sent = *http;
            check(sent.starts_with(service.origin + std::string(k_api_prefix)));
            check(sendable(sent));
            // Dot segments are resolved in the path; the query is sent as it is.
            const std::string path = sent.substr(0, sent.find('?'));
            check(path.find("/../") == std::string::npos && path.find("/./") == std::string::npos);
            const auto again = check_http_scope(service, sent);
            check(again && *again == sent);
        } else {
            check(http.error().message == k_http_scope_error);
        }
        if (const auto socket = check_socket_scope(service, url)) {
            check(*socket == "wss://" + service.authority + std::string(k_ticks_path));
        } else {
            check(socket.error().message == k_socket_scope_error);
        }
    }
    return 0;
}
