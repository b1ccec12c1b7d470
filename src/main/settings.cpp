#include "settings.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "glib_ptr.h"

namespace qv {

namespace {

bool has_arg(const std::vector<std::string>& args, const char* name) {
    return std::find(args.begin(), args.end(), name) != args.end();
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A whole number of seconds from 1 to `longest`: a test may shorten the limit, never lengthen it.
Result<std::chrono::seconds> parse_watchdog_seconds(const std::string& text, std::chrono::seconds longest) {
    const auto refused = fail("QV_SMOKE_WATCHDOG_SECONDS must be a whole number of seconds from 1 to " +
                              std::to_string(longest.count()) + ": " + text);
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return refused;
    const long seconds = std::stol(text);
    if (seconds < 1 || seconds > longest.count()) return refused;
    return std::chrono::seconds(seconds);
}

}  // namespace

Result<ServiceOrigin> parse_service_origin(const std::string& text) {
    GErrorPtr error;
    const GUriPtr parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, error.out()));
    GUri* uri = parsed.get();
    if (!uri) {
        std::string message = error ? error.message() : "unparsable";
        return fail("service origin is not a URL: " + message);
    }
    const std::string scheme = lower(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "");
    const char* host = g_uri_get_host(uri);
    const std::string path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
    const bool clean =
        !g_uri_get_userinfo(uri) && !g_uri_get_query(uri) && !g_uri_get_fragment(uri) && (path.empty() || path == "/");
    const int port = g_uri_get_port(uri);
    ServiceOrigin origin;
    if (host) origin.host = lower(host);

    if (scheme != "https") return fail("service origin must use https: " + text);
    if (origin.host.empty() || !clean) return fail("service origin must be https://host[:port]: " + text);
    if (origin.host.find(':') != std::string::npos) origin.host = "[" + origin.host + "]";
    origin.port = port > 0 ? port : 443;
    origin.authority = origin.host + (origin.port == 443 ? "" : ":" + std::to_string(origin.port));
    origin.origin = "https://" + origin.authority;
    return origin;
}

std::optional<std::string> informational_text(const std::vector<std::string>& args, const std::string& version) {
    for (const auto& arg : args) {
        if (arg == "--version") return "RI Duda " + version + "\n";
        if (arg == "--help" || arg == "-h") {
            return "usage: ri-duda [--version] [--help]\n"
                   "RI Duda " +
                   version +
                   ", a desktop client for a crypto-market analysis service.\n"
                   "\n"
                   "Environment:\n"
                   "  QV_SERVICE_ORIGIN   the service origin, https://host[:port]\n"
                   "  QV_SERVICE_CERT     absolute path of a PEM certificate pinned for that origin\n"
                   "\n"
                   "Test switches: --automation (WebKitWebDriver may drive the window), --native-smoke and\n"
                   "--close-confirm-smoke (the build self-check); QV_TEST_LAUNCHER, QV_DESKTOP_SMOKE_REPORT,\n"
                   "QV_SMOKE_WATCHDOG_SECONDS.\n";
        }
    }
    return std::nullopt;
}

Result<Settings> load_settings(const std::vector<std::string>& args, const EnvLookup& env, const std::string& app_id,
                               const std::string& default_origin) {
    Settings settings;
    settings.app_id = app_id;

    auto origin = parse_service_origin(env("QV_SERVICE_ORIGIN").value_or(default_origin));
    if (!origin) return origin.error();
    settings.service = std::move(origin.value());

    if (auto cert = env("QV_SERVICE_CERT"); cert && !cert->empty()) {
        if (!g_path_is_absolute(cert->c_str())) return fail("QV_SERVICE_CERT must be an absolute path");
        settings.service_cert = *cert;
    }
    settings.test_launcher = env("QV_TEST_LAUNCHER").value_or("");
    settings.automation = has_arg(args, "--automation");
    settings.native_smoke = has_arg(args, "--native-smoke");
    settings.close_confirm_smoke = settings.native_smoke && has_arg(args, "--close-confirm-smoke");
    // An empty path names no file: it counts as unset, so the run still ends with its real status.
    if (auto report = env("QV_DESKTOP_SMOKE_REPORT");
        report && !report->empty() && g_utf8_validate(report->data(), static_cast<gssize>(report->size()), nullptr))
        settings.smoke_report = *report;
    if (auto limit = env("QV_SMOKE_WATCHDOG_SECONDS"); limit && settings.native_smoke) {
        const auto seconds = parse_watchdog_seconds(*limit, settings.smoke_watchdog);
        if (!seconds) return seconds.error();
        settings.smoke_watchdog = *seconds;
    }
    return settings;
}

}  // namespace qv
