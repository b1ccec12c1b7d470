#include "settings.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "glib_ptr.h"

namespace qv {

namespace {

// Only an exact match counts, so "--automation=1" is not the switch.
bool has_arg(const std::vector<std::string>& args, const char* name) {
    return std::find(args.begin(), args.end(), name) != args.end();
}

std::string lower(std::string text) {
    // The lambda takes unsigned char, so bytes above 127 are never passed to std::tolower as
    // negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A whole number of seconds from 1 to `longest`: a test may shorten the limit, never lengthen it.
Result<std::chrono::seconds> parse_watchdog_seconds(const std::string& text, std::chrono::seconds longest) {
    // The same error is returned for every rejected form of the text.
    const auto refused = fail("QV_SMOKE_WATCHDOG_SECONDS must be a whole number of seconds from 1 to " +
                              std::to_string(longest.count()) + ": " + text);
    // At most three digits means std::stol cannot overflow. Signs and spaces fail the digit test,
    // so "+5" and " 5" are refused, and "0" fails the range test.
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return refused;
    const long seconds = std::stol(text);
    if (seconds < 1 || seconds > longest.count()) return refused;
    return std::chrono::seconds(seconds);
}

// With these deleters, the key file and the string arrays are freed on every return path.
struct KeyFileDeleter {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};
struct StrvDeleter {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;
using StrvPtr = std::unique_ptr<gchar*, StrvDeleter>;

constexpr const char* k_service_group = "service";

// The pinned certificate must be an absolute path: a relative one silently refuses every answer.
Result<std::string> parse_cert_path(const std::string& path, const std::string& name) {
    // For example, "certs/a.pem" is refused, while "/etc/a.pem" passes.
    if (!g_path_is_absolute(path.c_str())) return fail(name + " must be an absolute path: " + path);
    return path;
}

struct NamedService {
    ServiceOrigin origin;
    std::string cert;
};

// The service the environment names: either variable set means the environment decides.
Result<std::optional<NamedService>> service_from_environment(const EnvLookup& env, const std::string& default_origin) {
    const auto origin_text = env("QV_SERVICE_ORIGIN");
    const auto cert = env("QV_SERVICE_CERT");
    // When neither variable is set, the result is an empty optional, which tells the caller to try
    // the file.
    if (!origin_text && !cert) return std::optional<NamedService>();
    NamedService named;
    // A certificate given without an origin pins the default origin.
    auto origin = parse_service_origin(origin_text.value_or(default_origin));
    if (!origin) return origin.error();
    named.origin = std::move(*origin);
    // An empty QV_SERVICE_CERT means no pin, not an error.
    if (cert && !cert->empty()) {
        auto path = parse_cert_path(*cert, "QV_SERVICE_CERT");
        if (!path) return path.error();
        named.cert = std::move(*path);
    }
    return std::optional(std::move(named));
}

// The service the settings file names; unknown groups and keys are refused so that a misspelt
// name is reported instead of being silently ignored.
Result<std::optional<NamedService>> service_from_file(const SettingsFile& file) {
    // No text means no file was found, which names no service rather than failing.
    if (!file.text) return std::optional<NamedService>();
    const std::string where = "settings file " + file.path + ": ";
    const KeyFilePtr keys(g_key_file_new());
    GErrorPtr error;
    // A syntax error fails the whole load with GLib's message.
    if (!g_key_file_load_from_data(keys.get(), file.text->data(), file.text->size(), G_KEY_FILE_NONE, error.out()))
        return fail(where + error.message());
    const StrvPtr groups(g_key_file_get_groups(keys.get(), nullptr));
    for (gchar** group = groups.get(); *group; ++group) {
        // Any group but [service] is refused, so a misspelt group name is reported.
        if (std::string(*group) != k_service_group) return fail(where + "unknown group [" + *group + "]");
    }
    // A file with no groups, or an empty file, names no service.
    if (!g_key_file_has_group(keys.get(), k_service_group)) return std::optional<NamedService>();
    const StrvPtr names(g_key_file_get_keys(keys.get(), k_service_group, nullptr, nullptr));
    for (gchar** name = names.get(); *name; ++name) {
        const std::string key(*name);
        if (key != "origin" && key != "cert") return fail(where + "unknown key " + key + " in [service]");
    }
    // A missing key gives an empty optional, while a key present but unreadable as a string is an
    // error.
    auto value = [&keys, &where](const char* key) -> Result<std::optional<std::string>> {
        if (!g_key_file_has_key(keys.get(), k_service_group, key, nullptr)) return std::optional<std::string>();
        GErrorPtr error;
        GCharPtr text(g_key_file_get_string(keys.get(), k_service_group, key, error.out()));
        if (!text) return fail(where + key + ": " + error.message());
        return std::optional<std::string>(text.get());
    };
    const auto origin_value = value("origin");
    if (!origin_value) return origin_value.error();
    const auto cert_value = value("cert");
    if (!cert_value) return cert_value.error();
    const auto& origin_text = *origin_value;
    const auto& cert = *cert_value;
    if (!origin_text) {
        // Unlike the environment, the file refuses a cert without an origin instead of pinning the
        // default origin.
        if (cert) return fail(where + "cert needs the origin it pins");
        return std::optional<NamedService>();
    }
    NamedService named;
    auto origin = parse_service_origin(*origin_text);
    if (!origin) return fail(where + origin.error().message);
    named.origin = std::move(*origin);
    // An empty cert value means no pin.
    if (cert && !cert->empty()) {
        auto path = parse_cert_path(*cert, "cert");
        if (!path) return fail(where + path.error().message);
        named.cert = std::move(*path);
    }
    return std::optional(std::move(named));
}

}  // namespace

std::string settings_file_path() {
    // This follows $XDG_CONFIG_HOME, which gives ~/.config/ri-duda/settings.ini by default.
    GCharPtr path(g_build_filename(g_get_user_config_dir(), "ri-duda", "settings.ini", nullptr));
    return path.get();
}

Result<SettingsFile> read_settings_file(const std::string& path) {
    SettingsFile file{path, std::nullopt};
    gchar* contents = nullptr;
    gsize length = 0;
    GErrorPtr error;
    if (!g_file_get_contents(path.c_str(), &contents, &length, error.out())) {
        // A missing file is normal and leaves text as nullopt. Any other failure, such as a
        // permission error, is returned as an error.
        if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return file;
        return fail("cannot read the settings file: " + std::string(error.message()));
    }
    // Takes ownership, so the GLib buffer is freed after its contents are copied.
    const GCharPtr owned(contents);
    file.text = std::string(contents, length);
    return file;
}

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
    // The URL counts as clean only with no user info, query or fragment, and a path that is empty
    // or "/".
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

// The first recognised argument wins, so "--version --help" prints only the version.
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
                   "Settings file: $XDG_CONFIG_HOME/ri-duda/settings.ini (~/.config by default), used when\n"
                   "the environment names no service:\n"
                   "  [service]\n"
                   "  origin=https://host[:port]\n"
                   "  cert=/absolute/path/of/the/pinned.pem\n"
                   "With neither, ri-duda starts the demo service installed beside it and stops it on exit.\n"
                   "\n"
                   "Test switches: --automation (WebKitWebDriver may drive the window), --native-smoke and\n"
                   "--close-confirm-smoke (the build self-check); QV_TEST_LAUNCHER, QV_DESKTOP_SMOKE_REPORT,\n"
                   "QV_SMOKE_WATCHDOG_SECONDS.\n";
        }
    }
    // With neither argument present, the caller goes on with a normal run.
    return std::nullopt;
}

Result<Settings> load_settings(const std::vector<std::string>& args, const EnvLookup& env, const std::string& app_id,
                               const std::string& default_origin, const SettingsFile& file) {
    Settings settings;
    settings.app_id = app_id;

    // The environment wins: the file is read only when the environment names no service.
    auto named = service_from_environment(env, default_origin);
    // The file is read only when the environment succeeded and named nothing. An environment error
    // is returned as it is.
    if (named && !*named) named = service_from_file(file);
    if (!named) return named.error();
    // When this is false, the service is the default origin with no pinned certificate.
    settings.service_configured = named->has_value();
    if (settings.service_configured) {
        settings.service = std::move((*named)->origin);
        settings.service_cert = std::move((*named)->cert);
    } else {
        // A default origin that does not parse fails the load.
        auto origin = parse_service_origin(default_origin);
        if (!origin) return origin.error();
        settings.service = std::move(*origin);
    }
    settings.test_launcher = env("QV_TEST_LAUNCHER").value_or("");
    settings.automation = has_arg(args, "--automation");
    settings.native_smoke = has_arg(args, "--native-smoke");
    // --close-confirm-smoke counts only together with --native-smoke.
    settings.close_confirm_smoke = settings.native_smoke && has_arg(args, "--close-confirm-smoke");
    // An empty path names no file: it counts as unset, so the run still ends with its real status.
    if (auto report = env("QV_DESKTOP_SMOKE_REPORT");
        report && !report->empty() && g_utf8_validate(report->data(), static_cast<gssize>(report->size()), nullptr))
        settings.smoke_report = *report;
    // The variable is read only with --native-smoke. Its upper bound is the current
    // smoke_watchdog, so it can only shorten the limit.
    if (auto limit = env("QV_SMOKE_WATCHDOG_SECONDS"); limit && settings.native_smoke) {
        const auto seconds = parse_watchdog_seconds(*limit, settings.smoke_watchdog);
        if (!seconds) return seconds.error();
        settings.smoke_watchdog = *seconds;
    }
    return settings;
}

}  // namespace qv
