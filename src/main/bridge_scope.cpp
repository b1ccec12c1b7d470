/*
 * Checks a URL from the page against the service origin. parse_url splits the URL and normalises
 * scheme and host case, port, backslashes, fragment, percent-encoding and dot segments; it refuses
 * anything that could be read more than one way. check_http_scope and check_socket_scope then
 * compare host and port with the service and test the path. On success they rebuild the URL from
 * the service's own origin or authority plus the normalised path, so the host text the page wrote
 * is never passed on.
 */
#include "bridge_scope.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qv {

namespace {

// Longer URLs are refused before any parsing.
constexpr std::size_t k_max_url_length = 16384;

struct ParsedUrl {
    std::string host;  // lower case, IPv6 in brackets
    int port = 443;
    std::string path;  // normalised, begins with "/"
    std::optional<std::string> query;
    // Only records whether a fragment was present; its text is discarded.
    bool fragment = false;
};

// ASCII-only, so the result never depends on the locale.
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower_char);
    return out;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Characters that may stand unencoded in a path or query (RFC 3986 pchar, plus "/" and "?").
bool is_uri_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':  // unreserved
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':  // sub-delims
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '/':
        case '?':
            return true;
        default:
            return false;
    }
}

// Percent-encodes what a request line cannot carry as it is (non-ASCII, spaces, quotes, a "%" that
// starts no escape), the way a browser encodes a path or query before sending it.
std::string encode_component(std::string_view text) {
    // An escape that is already valid is kept with its own hex case, so "%2e%2E" stays as written.
    // Every other byte that needs encoding becomes two upper-case hex digits: a backslash is
    // "%5C", each UTF-8 byte of a non-ASCII character is encoded separately, and a lone "%"
    // becomes "%25".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Only the "%" is emitted here; the two hex digits that follow are copied by the next
        // iterations as ordinary characters.
        if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += '%';
        } else if (c != '%' && is_uri_char(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_char(x) == lower_char(y); });
}

// Compares ignoring case because encode_component leaves escapes as written, so both "%2e" and
// "%2E" must match.
bool is_single_dot(std::string_view segment) { return segment == "." || equals_ignoring_case(segment, "%2e"); }

bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") || equals_ignoring_case(segment, "%2e.") ||
           equals_ignoring_case(segment, "%2e%2e");
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
    return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                       [](char x, char y) { return lower_char(x) == lower_char(y); }) != text.end();
}

// A segment that some servers would still read as a separator or a dot segment.
bool is_ambiguous_segment(std::string_view segment) {
    // An encoded slash, backslash or NUL refuses the URL. So does a dot segment followed by ";"
    // parameters, such as "..;", which a server that strips parameters would read as "..".
    if (contains_ignoring_case(segment, "%2f") || contains_ignoring_case(segment, "%5c") ||
        segment.find("%00") != std::string_view::npos)
        return true;
    const auto semicolon = segment.find(';');
    if (semicolon == std::string_view::npos) return false;
    const auto bare = segment.substr(0, semicolon);
    return is_single_dot(bare) || is_double_dot(bare);
}

// Resolves "." and ".." segments (and their percent-encoded forms) like a browser: ".." never
// climbs above the root, and a final dot segment leaves a trailing slash.
std::optional<std::string> normalise_path(std::string_view raw) {
    // raw_path is empty when the URL has no path or the tail starts at "?", and that is read as
    // the root.
    if (raw.empty()) return std::string("/");
    std::vector<std::string_view> segments;
    // Any non-empty raw_path begins with "/", because the tail it comes from starts at "/" or "?".
    std::size_t start = 1;  // raw begins with "/"
    while (true) {
        const auto slash = raw.find('/', start);
        const auto segment =
            raw.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        const bool last = slash == std::string_view::npos;
        if (is_ambiguous_segment(segment)) return std::nullopt;
        // Trace of "/api/x/..": api and x are pushed, then the final ".." pops x and pushes an
        // empty segment, giving "/api/". In "/../api/x" the ".." pops nothing, because the path is
        // already at the root.
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            // Empty segments from "//" are kept, so "/api//x" stays as it is.
            segments.push_back(segment);
        }
        if (last) break;
        start = slash + 1;
    }
    std::string path;
    // The segments are views into raw, so nothing is copied until the path is joined here.
    for (const auto segment : segments) {
        path += '/';
        path += segment;
    }
    return path.empty() ? std::string("/") : path;
}

std::optional<int> parse_port(std::string_view text) {
    if (text.empty()) return 443;  // "host:" means the default port
    long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Stopping as soon as the value exceeds 65535 keeps a long run of digits from overflowing.
        // Leading zeros pass, so "0443" is 443. Port 0 is refused by the caller.
        value = value * 10 + (c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<int>(value);
}

// Only lower-case letters pass, so the host is lowered before this check. "%" never passes, so a
// percent-encoded host is refused. A bracketed host may hold only hex digits, colons and dots, and
// it is compared as text later, so "[0:0::1]" does not match "[::1]".
bool valid_host(std::string_view host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        return std::all_of(host.begin() + 1, host.end() - 1, [](char c) { return is_hex(c) || c == ':' || c == '.'; });
    }
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

// Parses an absolute URL of a scheme with authority whose default port is 443 (https, wss).
std::optional<ParsedUrl> parse_url(std::string_view url, std::string_view scheme) {
    if (url.empty() || url.size() > k_max_url_length) return std::nullopt;
    // Browsers drop tabs and line breaks anywhere and trim spaces at the ends; a URL that needs either
    // is not one the page means, so it is refused rather than repaired.
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    if (url.front() == ' ' || url.back() == ' ') return std::nullopt;

    // The scheme is everything before the first colon, compared ignoring case.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || !equals_ignoring_case(url.substr(0, colon), scheme)) return std::nullopt;
    std::string rest(url.substr(colon + 1));

    // For these schemes a backslash before the query is a slash.
    const auto query_or_fragment = rest.find_first_of("?#");
    std::replace(rest.begin(), query_or_fragment == std::string::npos ? rest.end() : rest.begin() + query_or_fragment,
                 '\\', '/');
    if (rest.size() < 2 || rest[0] != '/' || rest[1] != '/') return std::nullopt;

    ParsedUrl parsed;
    const auto fragment_at = rest.find('#');
    if (fragment_at != std::string::npos) {
        parsed.fragment = true;
        rest.resize(fragment_at);
    }
    const auto authority_end = rest.find_first_of("/?", 2);
    const std::string authority =
        rest.substr(2, authority_end == std::string::npos ? std::string::npos : authority_end - 2);
    const std::string tail = authority_end == std::string::npos ? std::string() : rest.substr(authority_end);

    // User info is refused rather than stripped.
    if (authority.find('@') != std::string::npos) return std::nullopt;  // user info
    std::string host;
    std::string port_text;
    // The host keeps its brackets, and anything after "]" must be ":port".
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        const auto after = std::string_view(authority).substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port_text = after.substr(1);
        }
    } else {
        // Without brackets, the first colon splits host from port, so a second colon lands in the
        // port text and fails digit parsing.
        const auto port_colon = authority.find(':');
        host = authority.substr(0, port_colon);
        if (port_colon != std::string::npos) port_text = authority.substr(port_colon + 1);
    }
    host = lower(host);
    if (!valid_host(host)) return std::nullopt;
    const auto port = parse_port(port_text);
    if (!port || *port == 0) return std::nullopt;
    parsed.host = host;
    parsed.port = *port;

    const auto query_at = tail.find('?');
    // Path and query are encoded before the path is normalised, so encoded and plain dot segments
    // are handled alike. The query is never normalised, so its dots and slashes stay as they are.
    const std::string raw_path = encode_component(std::string_view(tail).substr(0, query_at));
    if (query_at != std::string::npos) parsed.query = encode_component(std::string_view(tail).substr(query_at + 1));
    auto path = normalise_path(raw_path);
    if (!path) return std::nullopt;
    parsed.path = std::move(*path);
    return parsed;
}

// Compares the host text and the port number exactly, so "localhost", "2130706433" and "127.1" do
// not match 127.0.0.1.
bool same_origin(const ParsedUrl& url, const ServiceOrigin& service) {
    return url.host == service.host && url.port == service.port;
}

}  // namespace

Result<std::string> check_http_scope(const ServiceOrigin& service, std::string_view url) {
    const auto parsed = parse_url(url, "https");
    // The prefix test runs on the normalised, case-sensitive path, so "/api" alone, "/apix/y" and
    // "/API/x" all fail.
    if (!parsed || !same_origin(*parsed, service) || !parsed->path.starts_with(k_api_prefix))
        return fail(k_http_scope_error);
    std::string canonical = service.origin + parsed->path;
    // An empty query is kept, so the answer ends with a bare "?".
    if (parsed->query) canonical += "?" + *parsed->query;
    return canonical;
}

Result<std::string> check_socket_scope(const ServiceOrigin& service, std::string_view url) {
    const auto parsed = parse_url(url, "wss");
    // The path must equal the tick path exactly. Any query, even a bare "?", and any fragment
    // refuse the URL.
    if (!parsed || !same_origin(*parsed, service) || parsed->path != k_ticks_path || parsed->query || parsed->fragment)
        return fail(k_socket_scope_error);
    return "wss://" + service.authority + parsed->path;
}

}  // namespace qv
