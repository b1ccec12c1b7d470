// The reachable addresses of the two network bridges: the service origin's "/api/" paths for HTTP and
// the single tick socket for WebSocket. Pure functions, so the URL-confusion cases are unit tested.
#pragma once

#include <string>
#include <string_view>

#include "result.h"
#include "settings.h"

namespace qv {

inline constexpr const char* k_http_scope_error = "网络桥拒绝：请求地址不在允许范围内";
inline constexpr const char* k_socket_scope_error = "网络桥拒绝：连接地址不在允许范围内";
inline constexpr std::string_view k_api_prefix = "/api/";
inline constexpr std::string_view k_ticks_path = "/api/v1/ws/ticks";

// Answers the URL the bridge sends when `url` is the service origin followed by "/api/" (any rest,
// with or without a query). The URL is normalised the way a browser would read it (scheme and host
// case, default port, dot segments and their percent-encoded forms, backslashes, fragment) and the
// answer is rebuilt from the service origin and the normalised path and query, so the address that
// was checked is exactly the address that is sent. Anything ambiguous is refused: user info, tabs
// and line breaks, an encoded slash or backslash or NUL in the path, "..;" path parameters.
Result<std::string> check_http_scope(const ServiceOrigin& service, std::string_view url);

// The same normalisation for the tick socket: only wss://<service authority>/api/v1/ws/ticks, with
// no query and no fragment.
Result<std::string> check_socket_scope(const ServiceOrigin& service, std::string_view url);

}  // namespace qv
