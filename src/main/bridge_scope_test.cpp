/*
 * Table-driven tests of check_http_scope and check_socket_scope. Each case gives a URL and either
 * the exact URL the bridge must send or nullptr for a refusal, and expect_cases runs one check
 * function over a table for one service origin. The cases cover normal forms that must collapse to
 * one address, paths that leave "/api/" after normalising, other origins, and forms refused as
 * ambiguous.
 */
#include "bridge_scope.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A parse failure is reported with its text before value() is read.
ServiceOrigin origin(const char* text) {
    auto parsed = parse_service_origin(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value();
}

struct ScopeCase {
    const char* url;
    const char* sent;  // the URL the bridge sends; nullptr: refused
};

// An allowed case that is refused is reported and skipped, because there is no value to compare. A
// case that should be refused but passes shows the URL it would have sent.
void expect_cases(const ServiceOrigin& service, const std::vector<ScopeCase>& cases,
                  Result<std::string> (*check)(const ServiceOrigin&, std::string_view)) {
    for (const auto& c : cases) {
        const auto result = check(service, c.url);
        if (c.sent) {
            if (!result) {
                ADD_FAILURE() << service.origin << " should allow " << c.url;
                continue;
            }
            EXPECT_EQ(result.value(), c.sent) << c.url;
        } else {
            EXPECT_FALSE(result) << service.origin << " should refuse " << c.url << " (would send "
                                 << (result ? result.value() : "") << ")";
        }
    }
}

// The service on the default port, written as the page may write it.
TEST(HttpScope, AllowsOnlyTheApiPathsOfTheServiceOriginOnTheDefaultPort) {
    expect_cases(
        origin("https://svc"),
        {
            // The plain case and the normal forms of the same address.
            {"https://svc/api/x", "https://svc/api/x"},
            {"https://svc/api/", "https://svc/api/"},
            {"https://svc/api/klines?symbol=BTCUSDT&interval=1m", "https://svc/api/klines?symbol=BTCUSDT&interval=1m"},
            {"HTTPS://SVC/api/x", "https://svc/api/x"},
            {"https://svc:443/api/x", "https://svc/api/x"},
            {"https://svc:0443/api/x", "https://svc/api/x"},
            {"https://svc:/api/x", "https://svc/api/x"},
            {"https://svc/api/x#/../../admin", "https://svc/api/x"},
            {"https://svc/api/./x", "https://svc/api/x"},
            {"https://svc/./api/x", "https://svc/api/x"},
            {"https://svc/api/x/..", "https://svc/api/"},
            {"https://svc/api/x/%2e%2E/y", "https://svc/api/y"},
            // Dot segments never climb above the root, so these still name /api/x.
            {"https://svc/../api/x", "https://svc/api/x"},
            {"https://svc/%2e%2e/api/x", "https://svc/api/x"},
            {"https:\\\\svc\\api\\x", "https://svc/api/x"},
            // The query is not a path: its dots and slashes stay as they are.
            {"https://svc/api/x?next=../../admin", "https://svc/api/x?next=../../admin"},
            {"https://svc/api/x?p=a\\b", "https://svc/api/x?p=a%5Cb"},
            {"https://svc/api/symbols?q=比特币", "https://svc/api/symbols?q=%E6%AF%94%E7%89%B9%E5%B8%81"},
            {"https://svc/api/a b", "https://svc/api/a%20b"},
            {"https://svc/api/100%", "https://svc/api/100%25"},

            // Outside "/api/" after normalising.
            {"https://svc/api/../admin", nullptr},
            {"https://svc/api/%2e%2e/admin", nullptr},
            {"https://svc/api/.%2E/admin", nullptr},
            {"https://svc/api/x/../../admin", nullptr},
            {"https://svc/api\\..\\admin", nullptr},
            {"https://svc/api", nullptr},
            {"https://svc/apix/y", nullptr},
            {"https://svc/API/x", nullptr},
            {"https://svc/%61pi/x", nullptr},
            {"https://svc/", nullptr},
            {"https://svc", nullptr},
            {"https://svc?/api/x", nullptr},
            {"https://svc#/api/x", nullptr},
            // Another origin: scheme, host, port, user info.
            {"http://svc/api/x", nullptr},
            {"wss://svc/api/x", nullptr},
            {"https://svc:8443/api/x", nullptr},
            {"https://svc:99999/api/x", nullptr},
            {"https://svc:0/api/x", nullptr},
            {"https://svc:44a/api/x", nullptr},
            {"https://svc./api/x", nullptr},
            {"https://svc.evil/api/x", nullptr},
            {"https://evil/api/?https://svc/api/", nullptr},
            {"https://evil/svc/api/x", nullptr},
            {"https://svc@evil/api/", nullptr},
            {"https://user:pw@svc/api/x", nullptr},
            {"https://@svc/api/x", nullptr},
            {"https://evil\\@svc/api/x", nullptr},
            {"https://svc\\@evil/api/x", nullptr},
            {"https://%73vc/api/x", nullptr},
            {"https:/svc/api/x", nullptr},
            {"https:svc/api/x", nullptr},
            {"https:///svc/api/x", nullptr},
            {"//svc/api/x", nullptr},
            {"/api/x", nullptr},
            {"", nullptr},
            // Forms that browsers repair or some servers read differently.
            {"https://svc/ap\ti/x", nullptr},
            {"https://svc/api/x\n", nullptr},
            {" https://svc/api/x", nullptr},
            {"https://svc/api/x%2f..%2f..%2fadmin", nullptr},
            {"https://svc/api/x%5C..%5C..%5Cadmin", nullptr},
            {"https://svc/api/..;/admin", nullptr},
            {"https://svc/api/x/..;/..;/admin", nullptr},
            {"https://svc/api/x%00.json", nullptr},
        },
        &check_http_scope);
}

// The demo service's kind of origin: an IP address and its own port.
TEST(HttpScope, RequiresTheServicePortWhenItIsNotTheDefault) {
    // With a non-default port, the URL must give that port: both no port and 443 differ. Other
    // spellings of the loopback address are different host texts, so they are refused too.
    expect_cases(origin("https://127.0.0.1:8443"),
                 {
                     {"https://127.0.0.1:8443/api/symbols", "https://127.0.0.1:8443/api/symbols"},
                     {"https://127.0.0.1:8443/api/../api/x", "https://127.0.0.1:8443/api/x"},
                     {"https://127.0.0.1/api/symbols", nullptr},
                     {"https://127.0.0.1:443/api/symbols", nullptr},
                     {"https://localhost:8443/api/symbols", nullptr},
                     {"https://2130706433:8443/api/symbols", nullptr},
                     {"https://127.1:8443/api/symbols", nullptr},
                     {"https://[::1]:8443/api/symbols", nullptr},
                 },
                 &check_http_scope);
    // A bracketed IPv6 host must be written in the same form as the service's host. An unclosed
    // bracket, or text between "]" and the port, refuses the URL.
    expect_cases(origin("https://[::1]:9000"),
                 {
                     {"https://[::1]:9000/api/x", "https://[::1]:9000/api/x"},
                     {"https://[0:0::1]:9000/api/x", nullptr},
                     {"https://[::1/api/x", nullptr},
                     {"https://[::1]x:9000/api/x", nullptr},
                 },
                 &check_http_scope);
}

// Unlike HTTP, the socket path must match exactly after normalising. A trailing slash, an extra
// segment, another case, or any query or fragment refuses the URL, while "x/.." in the middle
// still collapses. A final ".." pops ticks and leaves "/api/v1/ws/", which does not match.
TEST(SocketScope, AllowsExactlyTheTickSocketOverWss) {
    expect_cases(origin("https://svc"),
                 {
                     {"wss://svc/api/v1/ws/ticks", "wss://svc/api/v1/ws/ticks"},
                     {"WSS://SVC/api/v1/ws/ticks", "wss://svc/api/v1/ws/ticks"},
                     {"wss://svc:443/api/v1/ws/ticks", "wss://svc/api/v1/ws/ticks"},
                     {"wss://svc/api/v1/ws/x/../ticks", "wss://svc/api/v1/ws/ticks"},
                     {"ws://svc/api/v1/ws/ticks", nullptr},
                     {"https://svc/api/v1/ws/ticks", nullptr},
                     {"wss://svc/api/v1/ws/ticks/extra", nullptr},
                     {"wss://svc/api/v1/ws/ticks/", nullptr},
                     {"wss://svc/api/v1/ws/ticks/..", nullptr},
                     {"wss://svc/api/v1/ws/Ticks", nullptr},
                     {"wss://svc/api/v1/ws/ticks?token=x", nullptr},
                     {"wss://svc/api/v1/ws/ticks?", nullptr},
                     {"wss://svc/api/v1/ws/ticks#x", nullptr},
                     {"wss://svc/api/v1/ws", nullptr},
                     {"wss://svc/api/x", nullptr},
                     {"wss://svc:8443/api/v1/ws/ticks", nullptr},
                     {"wss://evil/api/v1/ws/ticks", nullptr},
                     {"wss://svc@evil/api/v1/ws/ticks", nullptr},
                     {"wss://evil/api/v1/ws/ticks?wss://svc/api/v1/ws/ticks", nullptr},
                 },
                 &check_socket_scope);
    // On a non-default port, a socket URL without that port is refused.
    expect_cases(origin("https://127.0.0.1:8443"),
                 {
                     {"wss://127.0.0.1:8443/api/v1/ws/ticks", "wss://127.0.0.1:8443/api/v1/ws/ticks"},
                     {"wss://127.0.0.1/api/v1/ws/ticks", nullptr},
                 },
                 &check_socket_scope);
}

}  // namespace
}  // namespace qv
