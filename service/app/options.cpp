/*
 * Turns the service's argument list into an Options value, or into the first error met.
 * parse_options walks the arguments once. A "--name=value" token is split at its first '=';
 * otherwise the next argument is taken as the value, except for the switches, which take none.
 * Whole-number options are looked up in k_number_options and range-checked by parse_number,
 * one-word options are looked up in k_choice_options, and the rest are handled one by one in a
 * chain of name tests. A later occurrence overwrites an earlier one unless its value is appended
 * to a list. usage_text only returns the help text and prints nothing.
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

#include "interpretation/interpreter.h"

namespace qv::svc {
namespace {

// Parses the whole of text as a T and accepts it only inside [min, max], both ends included.
// std::from_chars takes no leading '+' or blanks, and for integers it stops at the first
// non-digit, so "80x" and "1.5" leave unread characters and fail. A number too large for T sets an
// error code and fails too. For example, "65536" for --port reads cleanly but is above 65535,
// giving "invalid value for --port: 65536".
template <typename T>
Result<T> parse_number(const std::string& name, const std::string& text, T min, T max) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return fail("invalid value for " + name + ": " + text);
    }
    return value;
}

// Whole-number options: their range, and where the value goes.
struct NumberOption {
    // Exact option name, leading dashes included, compared against the argument.
    const char* name;
    // Inclusive bounds handed to parse_number; a value outside them is refused, not clamped.
    int64_t min;
    int64_t max;
    // Stores a checked value into its Options field; the int fields are cast down, and every bound
    // in the table fits in int.
    void (*set)(Options&, int64_t);
};

constexpr int64_t k_day_ms = 86'400'000;
// Searched in order by find_number_option, so only the first entry with a given name is ever used.
// The lower bounds matter: --test-drop-after-ms and the answer-drop, retry, smart-step and
// plan-valid settings start at 1, so 0 cannot be given for them, while the two skews accept
// negative values down to minus one day.
const NumberOption k_number_options[] = {
    {"--port", 0, 65535, [](Options& o, int64_t v) { o.port = static_cast<int>(v); }},
    {"--tick-interval-ms", 20, 10'000, [](Options& o, int64_t v) { o.tick_interval_ms = static_cast<int>(v); }},
    {"--auth-rate", 1, 100'000, [](Options& o, int64_t v) { o.auth_rate_per_minute = static_cast<int>(v); }},
    {"--captcha-rate", 1, 100'000, [](Options& o, int64_t v) { o.captcha_rate_per_minute = static_cast<int>(v); }},
    {"--test-pong-delay-ms", 0, 120'000, [](Options& o, int64_t v) { o.test_pong_delay_ms = v; }},
    {"--test-clock-skew-ms", -k_day_ms, k_day_ms, [](Options& o, int64_t v) { o.test_clock_skew_ms = v; }},
    {"--test-tick-skew-ms", -k_day_ms, k_day_ms, [](Options& o, int64_t v) { o.test_tick_skew_ms = v; }},
    {"--test-drop-after-ms", 1, k_day_ms, [](Options& o, int64_t v) { o.test_drop_after_ms = v; }},
    {"--test-latency-ms", 0, 60'000, [](Options& o, int64_t v) { o.test_latency_ms = v; }},
    {"--analysis-pace-ms", 0, 60'000, [](Options& o, int64_t v) { o.analysis_pace_ms = v; }},
    {"--analysis-cache-seconds", 0, 7 * 86'400, [](Options& o, int64_t v) { o.analysis_cache_seconds = v; }},
    {"--test-drop-stream-after", 0, 1'000, [](Options& o, int64_t v) { o.test_drop_stream_after = v; }},
    {"--test-drop-answer-after", 1, 1'000, [](Options& o, int64_t v) { o.test_drop_answer_after = v; }},
    {"--test-retry-after", 1, 86'400, [](Options& o, int64_t v) { o.test_retry_after_seconds = v; }},
    {"--test-seed-history", 0, 500, [](Options& o, int64_t v) { o.test_seed_history = v; }},
    {"--test-smart-step-seconds", 1, 86'400, [](Options& o, int64_t v) { o.test_smart_step_seconds = v; }},
    {"--test-plan-valid-seconds", 1, 7 * 86'400, [](Options& o, int64_t v) { o.test_plan_valid_seconds = v; }},
};

// Options whose value is one word of a fixed set.
struct ChoiceOption {
    const char* name;
    // Accepted words, compared exactly, case included; their order is the order shown in the error
    // message.
    std::vector<std::string_view> choices;
    void (*set)(Options&, const std::string&);
};

// --test-inband-failure appends, so it can be repeated and each repeat adds an entry, duplicates
// included; every other choice here replaces the earlier value. The school choices are copied from
// kSchools when this table is built, so the accepted names are whatever that array holds.
const ChoiceOption k_choice_options[] = {
    {"--test-inband-failure",
     {"analyze", "ask"},
     [](Options& o, const std::string& v) { o.test_inband_failure.push_back(v); }},
    {"--test-contract",
     {"update-required", "schema", "contract-version", "malformed"},
     [](Options& o, const std::string& v) { o.test_contract = v; }},
    {"--test-bad-result",
     {"history-id", "symbol", "reference-price", "analyzed-at", "other-board"},
     [](Options& o, const std::string& v) { o.test_bad_result = v; }},
    {"--test-plan-format",
     {"execution", "current", "plans", "trade"},
     [](Options& o, const std::string& v) { o.test_plan_format = v; }},
    {"--test-school-unavailable",
     {std::begin(kSchools), std::end(kSchools)},
     [](Options& o, const std::string& v) { o.test_unavailable_school = v; }},
};

// Linear search by exact name; nullptr means the name is no choice option, and parse_options then
// falls through to its next test.
const ChoiceOption* find_choice_option(const std::string& name) {
    for (const auto& option : k_choice_options)
        if (name == option.name) return &option;
    return nullptr;
}

// Same search over the number table.
const NumberOption* find_number_option(const std::string& name) {
    for (const auto& option : k_number_options)
        if (name == option.name) return &option;
    return nullptr;
}

}  // namespace

// Help text written by hand: the defaults it states are not read from Options, so changing an
// initializer in options.h needs the matching line here changed too.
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
           "  --test-latency-ms N      test setting: every API answer leaves N ms late, as over a slow link\n"
           "  --log-requests           print one line per API request (method, path, status)\n"
           "  --analysis-pace-ms N     length of one step of an interpretation (default 600)\n"
           "  --analysis-cache-seconds N  answer the same board's report within N s (default 600, 0 = off)\n"
           "  --test-analysis-text FILE   test setting: every report's Markdown is FILE's content\n"
           "  --test-drop-stream-after N  test setting: cut answer streams after N progress records\n"
           "  --test-drop-answer-after N  test setting: cut follow-up streams after N answer deltas\n"
           "  --test-answer-text FILE  test setting: every follow-up answer is FILE's content\n"
           "  --test-fail METHOD:PATH:STATUS[:COUNT]  test setting: fail matching requests (repeatable)\n"
           "  --test-faults FILE       test setting: --test-fail rules, one a line, re-read whenever FILE\n"
           "                           changes (a missing file holds no rules)\n"
           "  --test-retry-after S     test setting: Retry-After of an injected 429 (default 30)\n"
           "  --test-inband-failure analyze|ask  test setting: that request kind fails in band\n"
           "  --test-contract update-required|schema|contract-version|malformed\n"
           "                           test setting: the client contract this client must refuse\n"
           "  --test-bad-result history-id|symbol|reference-price|analyzed-at|other-board\n"
           "                           test setting: analyze results carry that fault\n"
           "  --test-period-move FROM:TO  test setting: non-joint boards of FROM are analysed on TO\n"
           "  --test-seed-history N    test setting: every account created starts with N older reports\n"
           "  --test-smart-step-seconds N  test setting: the smart-money world and its leaderboard\n"
           "                           version move every N s (default 300)\n"
           "  --test-wallet-window-days D  test setting: every wallet detail answers a window of D days\n"
           "  --test-hostile-texts     test setting: markup in smart-money titles, texts, identities and a\n"
           "                           javascript: source link; a news article published just before\n"
           "                           start with markup, control and bidi characters and unsafe links\n"
           "  --test-plan-valid-seconds N  test setting: every new plan's deadlines are the analysis time + N s\n"
           "  --test-plan-format execution|current|plans|trade\n"
           "                           test setting: every school's plans come in that one format\n"
           "  --test-school-unavailable NAME  test setting: the school list offers NAME as unavailable\n"
           "  --help                   this text\n";
}

// Returns at the first bad argument, with no partly filled Options. Names are tried in this order:
// the switches, then the number table, the choice table and the named cases; an unmatched name is
// refused as unknown.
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
        // Accepted with or without an inline value, so "--help=x" also sets help. Parsing goes on,
        // so a later bad argument still fails the whole parse.
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--log-requests") {
            if (has_inline_value) return fail("--log-requests takes no value");
            options.log_requests = true;
            continue;
        }
        if (name == "--test-hostile-texts") {
            if (has_inline_value) return fail("--test-hostile-texts takes no value");
            options.test_hostile_texts = true;
            continue;
        }
        // Every other name, known or not, takes a value. Without '=' the next argument is consumed
        // even if it starts with "--". So "--frobnicate 1" eats "1" before failing as unknown, and
        // a lone "--port" fails with "missing value for --port".
        if (!has_inline_value) {
            if (i + 1 >= args.size()) return fail("missing value for " + name);
            value = args[++i];
        }
        // Every table entry is parsed as int64, so a value beyond int64's range fails inside
        // from_chars before the bounds are checked.
        if (const NumberOption* number = find_number_option(name)) {
            auto parsed = parse_number<int64_t>(name, value, number->min, number->max);
            if (!parsed) return parsed.error();
            number->set(options, *parsed);
        } else if (const ChoiceOption* choice = find_choice_option(name)) {
            if (std::find(choice->choices.begin(), choice->choices.end(), value) == choice->choices.end()) {
                std::string allowed;
                // Joins the words with '|', e.g. "analyze|ask" for --test-inband-failure.
                for (const auto& word : choice->choices) allowed += (allowed.empty() ? "" : "|") + std::string(word);
                return fail(name + " needs one of " + allowed);
            }
            choice->set(options, value);
        } else if (name == "--test-fail") {
            // Rule syntax belongs to parse_injected_failure, and its error is returned unchanged;
            // rules keep their command-line order.
            auto failure = parse_injected_failure(value);
            if (!failure) return failure.error();
            options.test_failures.push_back(std::move(*failure));
        } else if (name == "--test-faults") {
            // An empty path is refused here; nothing checks whether the file exists while parsing.
            if (value.empty()) return fail("--test-faults needs a file");
            options.test_faults_file = value;
        } else if (name == "--test-answer-text") {
            if (value.empty()) return fail("--test-answer-text needs a file");
            options.test_answer_text = value;
        } else if (name == "--test-analysis-text") {
            if (value.empty()) return fail("--test-analysis-text needs a file");
            options.test_analysis_text = value;
        } else if (name == "--test-period-move") {
            // Splits at the first ':'. With no colon, from is the whole value and to is left empty
            // for is_analysis_timeframe to judge; "1h:1h" fails through from == to.
            const size_t colon = value.find(':');
            const std::string from = value.substr(0, colon);
            const std::string to = colon == std::string::npos ? std::string() : value.substr(colon + 1);
            if (!is_analysis_timeframe(from) || !is_analysis_timeframe(to) || from == to) {
                return fail("--test-period-move needs FROM:TO, two different timeframes of 15m, 1h, 4h, 1d");
            }
            options.test_period_from = from;
            options.test_period_to = to;
        } else if (name == "--test-wallet-window-days") {
            // Parsed as a double, so fractions such as 29.5 are accepted; both ends of 0.001 to
            // 366 are included, so 0 and 400 fail.
            auto days = parse_number<double>(name, value, 0.001, 366);
            if (!days) return days.error();
            options.test_wallet_window_days = *days;
        } else if (name == "--data") {
            if (value.empty()) return fail("--data needs a folder");
            options.data_dir = value;
        } else if (name == "--allow-origin") {
            if (value.empty() || value.find("://") == std::string::npos || value.back() == '/') {
                return fail("--allow-origin needs an origin such as https://example.test:3000");
            }
            options.allowed_origins.push_back(value);
        } else if (name == "--seed") {
            // The full uint64 range is allowed; from_chars refuses a leading '-' for an unsigned
            // type.
            auto seed = parse_number<uint64_t>(name, value, 0, std::numeric_limits<uint64_t>::max());
            if (!seed) return seed.error();
            options.seed = *seed;
        } else if (name == "--demo-email") {
            // Any text, even empty, is taken; the same holds for --release-version below.
            options.demo_email = value;
        } else if (name == "--demo-password") {
            // The length counts bytes of the string, not characters.
            if (value.size() < 8 || value.size() > 128) return fail("--demo-password needs 8 to 128 characters");
            options.demo_password = value;
        } else if (name == "--release-version") {
            options.release_version = value;
        } else {
            return fail("unknown option " + name);
        }
    }
    return options;
}

}  // namespace qv::svc
