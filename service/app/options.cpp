#include "app/options.h"

#include <charconv>
#include <limits>

namespace qv::svc {
namespace {

template <typename T>
Result<T> parse_number(const std::string& name, const std::string& text, T min, T max) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return fail("invalid value for " + name + ": " + text);
    }
    return value;
}

}  // namespace

std::string usage_text() {
    return "usage: qv-demo-service [options]\n"
           "  --port N                 listen on 127.0.0.1:N (default 8443, 0 = any free port)\n"
           "  --data DIR               database, certificate and mailbox folder (default ./qv-demo-data)\n"
           "  --allow-origin ORIGIN    also accept API requests from ORIGIN (repeatable;\n"
           "                           app://localhost is always accepted)\n"
           "  --seed N                 market seed (default 20240501)\n"
           "  --demo-email ADDRESS     demo account created at first start (default demo@riduda.local)\n"
           "  --demo-password TEXT     its password (default riduda-demo-2024)\n"
           "  --release-version X.Y.Z  version offered by the update check (default 1.4.11)\n"
           "  --tick-interval-ms N     tick batch period (default 250)\n"
           "  --auth-rate N            auth requests per minute per client and endpoint (default 30)\n"
           "  --captcha-rate N         picture challenges per minute per client (default 60)\n"
           "  --test-pong-delay-ms N   test setting: delay every pong by N ms\n"
           "  --test-clock-skew-ms N   test setting: shift the service clock by N ms\n"
           "  --test-tick-skew-ms N    test setting: shift the time stamps of ticks (not of pongs) by N ms\n"
           "  --test-drop-after-ms N   test setting: close every tick connection N ms after it opened\n"
           "  --help                   this text\n";
}

Result<Options> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool has_inline_value = false;
        if (const size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            has_inline_value = true;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (!has_inline_value) {
            if (i + 1 >= args.size()) return fail("missing value for " + name);
            value = args[++i];
        }
        if (name == "--port") {
            auto port = parse_number<int>(name, value, 0, 65535);
            if (!port) return port.error();
            options.port = *port;
        } else if (name == "--data") {
            if (value.empty()) return fail("--data needs a folder");
            options.data_dir = value;
        } else if (name == "--allow-origin") {
            if (value.empty() || value.find("://") == std::string::npos || value.back() == '/') {
                return fail("--allow-origin needs an origin such as https://example.test:3000");
            }
            options.allowed_origins.push_back(value);
        } else if (name == "--seed") {
            auto seed = parse_number<uint64_t>(name, value, 0, std::numeric_limits<uint64_t>::max());
            if (!seed) return seed.error();
            options.seed = *seed;
        } else if (name == "--demo-email") {
            options.demo_email = value;
        } else if (name == "--demo-password") {
            if (value.size() < 8 || value.size() > 128) return fail("--demo-password needs 8 to 128 characters");
            options.demo_password = value;
        } else if (name == "--release-version") {
            options.release_version = value;
        } else if (name == "--tick-interval-ms") {
            auto period = parse_number<int>(name, value, 20, 10'000);
            if (!period) return period.error();
            options.tick_interval_ms = *period;
        } else if (name == "--auth-rate") {
            auto rate = parse_number<int>(name, value, 1, 100'000);
            if (!rate) return rate.error();
            options.auth_rate_per_minute = *rate;
        } else if (name == "--captcha-rate") {
            auto rate = parse_number<int>(name, value, 1, 100'000);
            if (!rate) return rate.error();
            options.captcha_rate_per_minute = *rate;
        } else if (name == "--test-pong-delay-ms") {
            auto delay = parse_number<int64_t>(name, value, 0, 120'000);
            if (!delay) return delay.error();
            options.test_pong_delay_ms = *delay;
        } else if (name == "--test-clock-skew-ms") {
            auto skew = parse_number<int64_t>(name, value, -86'400'000, 86'400'000);
            if (!skew) return skew.error();
            options.test_clock_skew_ms = *skew;
        } else if (name == "--test-tick-skew-ms") {
            auto skew = parse_number<int64_t>(name, value, -86'400'000, 86'400'000);
            if (!skew) return skew.error();
            options.test_tick_skew_ms = *skew;
        } else if (name == "--test-drop-after-ms") {
            auto after = parse_number<int64_t>(name, value, 1, 86'400'000);
            if (!after) return after.error();
            options.test_drop_after_ms = *after;
        } else {
            return fail("unknown option " + name);
        }
    }
    return options;
}

}  // namespace qv::svc
