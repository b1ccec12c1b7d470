// Command-line options of qv-demo-service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/injected_failures.h"
#include "result.h"

namespace qv::svc {

struct Options {
    int port = 8443;                        // 0 = any free port
    std::string data_dir = "qv-demo-data";  // database, certificate and mailbox
    std::vector<std::string> allowed_origins = {"app://localhost"};
    uint64_t seed = 20240501;  // the market's seed: same seed, same candles
    std::string demo_email = "demo@riduda.local";
    std::string demo_password = "riduda-demo-2024";
    std::string release_version = "1.4.11";  // answered by the update check
    int tick_interval_ms = 250;              // tick batches per connection: every this often
    int auth_rate_per_minute = 30;           // per client, per auth endpoint
    int captcha_rate_per_minute = 60;        // per client
    int64_t test_pong_delay_ms = 0;          // test setting: answer pings late
    int64_t test_clock_skew_ms = 0;          // test setting: service clock offset
    int64_t test_tick_skew_ms = 0;           // test setting: tick time stamps offset from the pong clock
    int64_t test_drop_after_ms = 0;          // test setting: close every tick connection after this long
    int64_t test_latency_ms = 0;             // test setting: every API answer leaves this late
    bool log_requests = false;               // one console line per API request

    // Interpretations.
    int64_t analysis_pace_ms = 600;                 // one step of a running request (slow stream = large)
    int64_t analysis_cache_seconds = 600;           // the same board within this long: the stored report (0 = off)
    std::string test_analysis_text;                 // test setting: every report's Markdown is this file's content
    std::optional<int64_t> test_drop_stream_after;  // test setting: cut streams after N progress records
    std::optional<int64_t> test_drop_answer_after;  // test setting: cut follow-up streams after N answer deltas
    std::string test_answer_text;                   // test setting: every follow-up answer is this file's content
    std::vector<InjectedFailure> test_failures;     // test setting: --test-fail rules, in order
    int64_t test_retry_after_seconds = 30;          // test setting: Retry-After of an injected 429
    std::vector<std::string> test_inband_failure;   // test setting: "analyze" and/or "ask" fail in band
    std::string test_contract;     // test setting: update-required | schema | contract-version | malformed
    std::string test_bad_result;   // test setting: history-id | symbol | reference-price | analyzed-at | other-board
    std::string test_period_from;  // test setting: non-joint boards of this timeframe move …
    std::string test_period_to;    // … to this one
    std::optional<int64_t> test_seed_history;  // test setting: every new account starts with N reports
    std::string test_faults_file;              // test setting: --test-fail rules read from this file while running
    std::optional<int64_t> test_plan_valid_seconds;  // test setting: plan deadlines are the analysis time + N s
    std::string test_plan_format;         // test setting: execution | current | plans | trade, for every school
    std::string test_unavailable_school;  // test setting: the school list offers this school as unavailable

    // Smart money.
    std::optional<int64_t> test_smart_step_seconds;  // test setting: the world moves every N s
    std::optional<double> test_wallet_window_days;   // test setting: every wallet detail's window
    bool test_hostile_texts = false;                 // test setting: markup in the service's texts

    bool help = false;
};

Result<Options> parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace qv::svc
