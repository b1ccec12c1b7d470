// Process settings: the service origin, the pinned certificate, test switches. The service comes
// from the environment, else from the settings file, else (service_configured false) from the
// build's default: the demo service installed beside the host, or the default origin.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace qv {

struct ServiceOrigin {
    std::string origin;     // "https://host[:port]", lower-case host, default port dropped
    std::string host;       // host as written in URLs (IPv6 in brackets)
    std::string authority;  // host plus ":port" when the port is not 443
    int port = 443;
};

struct Settings {
    ServiceOrigin service;
    std::string service_cert;  // absolute path of a PEM certificate to pin; empty = system store only
    // The environment or the settings file named the service; otherwise the host may start its own.
    bool service_configured = false;
    std::string app_id;         // keychain service name
    bool automation = false;    // WebKitWebDriver may drive the window
    std::string test_launcher;  // external URLs are appended here instead of opening a browser
    bool native_smoke = false;
    bool close_confirm_smoke = false;
    std::optional<std::string> smoke_report;
    // The self-check's time limit; tests may shorten it (QV_SMOKE_WATCHDOG_SECONDS), never lengthen it.
    std::chrono::seconds smoke_watchdog{90};
};

// Parses an https origin: scheme https, a host, an optional port, nothing else.
Result<ServiceOrigin> parse_service_origin(const std::string& text);

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The user's settings file (GKeyFile syntax) and what it holds; no text: there is no file.
//   [service]
//   origin=https://host[:port]
//   cert=/absolute/path/of/the/pinned.pem
struct SettingsFile {
    std::string path;
    std::optional<std::string> text;
};

// Where the settings file lives: <XDG config folder>/ri-duda/settings.ini.
std::string settings_file_path();

// Reads the settings file; a file that is missing is no file, one that cannot be read is an error.
Result<SettingsFile> read_settings_file(const std::string& path);

// The text `--version` or `--help` asks for (the first of them given), or nothing: the caller prints
// it and ends with status 0 without opening a window.
std::optional<std::string> informational_text(const std::vector<std::string>& args, const std::string& version);

// Reads the switches from the arguments (any position), the environment and the settings file.
// The environment names the service when QV_SERVICE_ORIGIN or QV_SERVICE_CERT is set in it; the
// origin and its pin are then both taken from it, never half from the file.
Result<Settings> load_settings(const std::vector<std::string>& args, const EnvLookup& env, const std::string& app_id,
                               const std::string& default_origin, const SettingsFile& file = {});

}  // namespace qv
