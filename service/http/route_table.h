// The table of API endpoints. Each endpoint family adds its routes in its own file
// (routes/*.cpp); adding an endpoint is one `add` call there.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/api.h"
#include "http/injected_failures.h"

namespace qv::svc {

enum class Access { Public, SignedIn };

using Handler = std::function<Response(const Request&)>;

struct Route {
    std::string method;
    std::string pattern;  // "/favorites/{symbol}": a {name} segment captures one path segment
    Access access;
    Handler handler;
};

struct RouteMatch {
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
    bool path_known = false;  // some route has this path under another method (405, not 404)
};

class RouteTable {
public:
    void add(std::string method, std::string pattern, Access access, Handler handler);
    RouteMatch match(std::string_view method, std::string_view path) const;
    const std::vector<Route>& routes() const { return m_routes; }

private:
    std::vector<Route> m_routes;
};

// Resolves a bearer token to an account id; nullopt when the token is not a live session.
using SessionResolver = std::function<std::optional<int64_t>(const std::string& token, int64_t now_ms)>;

// Finds the route, enforces sign-in, applies any injected failure and calls the handler.
Response dispatch(const RouteTable& table, const SessionResolver& sessions, Request& request,
                  InjectedFailures* injected = nullptr);

}  // namespace qv::svc
