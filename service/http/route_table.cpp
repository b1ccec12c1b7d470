/*
 * Matches a method and path against routes in the order they were added, capturing {name}
 * segments. dispatch turns the outcome into a 404, 405 or 401 answer, an injected failure, or the
 * handler's response. A route is found only when both its pattern and its method match. A pattern
 * match alone marks the path as known, which is what makes the answer 405 instead of 404.
 */
#include "http/route_table.h"

namespace qv::svc {
namespace {

// Empty segments are dropped, so "/a//b" gives ["a","b"] and "/" or "" gives none; the loop runs
// until start passes the end, so the text after the last slash is still taken.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) segments.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

bool match_pattern(std::string_view pattern, std::string_view path, std::map<std::string, std::string>& params) {
    const auto pattern_segments = split_path(pattern);
    const auto path_segments = split_path(path);
    if (pattern_segments.size() != path_segments.size()) return false;
    // A trailing slash is a different resource; only exact shapes match.
    if (!path.empty() && path.back() == '/' && (pattern.empty() || pattern.back() != '/')) return false;
    std::map<std::string, std::string> captured;
    for (size_t i = 0; i < pattern_segments.size(); ++i) {
        const auto expected = pattern_segments[i];
        // "{}" has nothing between the braces and is compared literally; a name used twice keeps
        // its first capture because emplace does not overwrite.
        if (expected.size() > 2 && expected.front() == '{' && expected.back() == '}') {
            captured.emplace(std::string(expected.substr(1, expected.size() - 2)), std::string(path_segments[i]));
        } else if (expected != path_segments[i]) {
            return false;
        }
    }
    // The caller's map is written only on a full match, so a failed try leaves it as it was.
    params = std::move(captured);
    return true;
}

}  // namespace

void RouteTable::add(std::string method, std::string pattern, Access access, Handler handler) {
    m_routes.push_back(Route{std::move(method), std::move(pattern), access, std::move(handler)});
}

RouteMatch RouteTable::match(std::string_view method, std::string_view path) const {
    RouteMatch result;
    for (const auto& route : m_routes) {
        std::map<std::string, std::string> params;
        if (!match_pattern(route.pattern, path, params)) continue;
        if (route.method == method) {
            // The pointer refers into m_routes, so it is valid only while no route is added to the
            // table.
            result.route = &route;
            result.params = std::move(params);
            result.path_known = true;
            return result;
        }
        // Example: PUT /favorites matches the GET pattern but no route's method, so the loop ends
        // with path_known set, no route, and dispatch answers 405.
        result.path_known = true;
    }
    return result;
}

Response dispatch(const RouteTable& table, const SessionResolver& sessions, Request& request,
                  InjectedFailures* injected) {
    const RouteMatch match = table.match(request.method, request.path);
    if (!match.route) {
        if (match.path_known) return fail_text(405, "请求方法不支持");
        return fail_text(404, "接口不存在");
    }
    request.params = match.params;
    if (match.route->access == Access::SignedIn) {
        std::optional<int64_t> user;
        // An empty token never reaches the resolver, and public routes never consult it at all, so
        // a bad token cannot refuse them.
        if (!request.bearer_token.empty()) user = sessions(request.bearer_token, request.now_ms);
        if (!user) return fail_text(401, "登录已失效，请重新登录");
        request.user_id = user;
    }
    if (injected) {
        // Checked only after routing and sign-in, so 404, 405 and 401 take precedence. When the
        // failure lets the handler still run, the handler's answer is discarded and the injected
        // one is returned.
        if (auto failure = injected->take(request.method, match.route->pattern, request.path)) {
            if (InjectedFailures::handler_still_runs(failure->status)) match.route->handler(request);
            injected->note(request, failure->status);
            return *failure;
        }
    }
    return match.route->handler(request);
}

}  // namespace qv::svc
