/*
 * Builds and owns every part of the running service and starts it. ServiceApp::start creates the
 * parts in dependency order: clock, data folder, TLS identity, database and migrations, candle
 * engine, mailbox, accounts, tick hub, interpreter, interpretations with recovery, injected
 * failures, then the shared ServiceContext and routes. Only after all of these does it start the
 * HTTP front, whose bound origin is written back into the context. A failing step returns its
 * error, and the partly built app is destroyed. announce then prints where to connect and makes
 * sure the demo account exists, and seed_history adds older reports to an account.
 */
#include "app/service_app.h"

#include <glib/gstdio.h>

#include "routes/routes.h"

namespace qv::svc {
namespace {

// Number of older reports a newly created demo account gets when --test-seed-history is not given.
constexpr int64_t kDemoHistoryReports = 12;

}  // namespace

// start creates instances through this constructor with new and fills in the remaining members
// itself.
ServiceApp::ServiceApp(ServiceConfig config) : m_config(std::move(config)), m_catalogue(Catalogue::standard()) {}

ServiceApp::~ServiceApp() {
    // The front first: no request may arrive while the stores behind it go away.
    m_front.reset();
    // The tick hub goes next, because the front was started with a reference to it.
    m_ticks.reset();
}

Result<std::unique_ptr<ServiceApp>> ServiceApp::start(ServiceConfig config) {
    // A clock supplied in the config is kept as it is, so --test-clock-skew-ms applies only to the
    // system clock made here.
    if (!config.clock) config.clock = system_clock_with_skew(config.options.test_clock_skew_ms);
    std::unique_ptr<ServiceApp> app(new ServiceApp(std::move(config)));
    const Options& options = app->m_config.options;

    // A relative --data path is resolved against the current directory, so every file below lives
    // under one absolute folder.
    GCharPtr data_dir(g_canonicalize_filename(options.data_dir.c_str(), nullptr));
    // Succeeds when the folder already exists; a new folder gets mode 0700, so only its owner can
    // use it.
    if (g_mkdir_with_parents(data_dir.get(), 0700) != 0) {
        return fail(std::string("cannot create the data folder ") + data_dir.get());
    }
    auto identity = ensure_tls_identity(data_dir.get());
    if (!identity) return identity.error();
    app->m_identity = std::move(*identity);

    auto database = Database::open(std::string(data_dir.get()) + "/service.db");
    if (!database) return database.error();
    app->m_database = std::make_unique<Database>(std::move(*database));
    // The schema is migrated before any store built below reads the database.
    if (auto status = migrate(*app->m_database); !status) return status.error();

    app->m_candles = std::make_unique<CandleEngine>(PriceGenerator(options.seed));
    app->m_mailbox = std::make_unique<Mailbox>(std::string(data_dir.get()) + "/mailbox.txt", app->m_config.console);
    app->m_accounts = std::make_unique<Accounts>(*app->m_database, *app->m_mailbox, app->m_config.account_rules);

    // Rate rules from the config replace the option values completely; otherwise the default rules
    // are used with the two per-minute limits from the command line.
    RateRules rules = app->m_config.rate_rules.value_or(RateRules{});
    if (!app->m_config.rate_rules) {
        rules.auth.limit = options.auth_rate_per_minute;
        rules.captcha.limit = options.captcha_rate_per_minute;
    }
    app->m_ticks = std::make_unique<TickHub>(app->m_catalogue, *app->m_candles, app->m_config.clock,
                                             TickSettings{options.tick_interval_ms, options.test_pong_delay_ms,
                                                          options.test_tick_skew_ms, options.test_drop_after_ms});
    if (!app->m_config.interpreter) {
        // The older form is the runner's to write; the other forms the interpreter writes itself.
        const bool older_plans = options.test_plan_format == "trade";
        // With --test-plan-format=trade the interpreter gets an empty format and test_older_plans
        // is set below; with "plans", for example, it gets "plans" and the flag stays false. An
        // interpreter supplied in the config never sees the format.
        app->m_config.interpreter = make_rule_based_interpreter(older_plans ? std::string() : options.test_plan_format);
    }
    InterpretationSettings interpretation_settings;
    interpretation_settings.jobs =
        JobSettings{options.analysis_pace_ms, options.test_drop_stream_after, options.test_drop_answer_after};
    interpretation_settings.test_answer_text = options.test_answer_text;
    interpretation_settings.cache_seconds = options.analysis_cache_seconds;
    interpretation_settings.test_analysis_text = options.test_analysis_text;
    // A repeated kind just sets the same flag again.
    for (const auto& kind : options.test_inband_failure) {
        if (kind == kAnalyzeKind) interpretation_settings.test_fail_analyze = true;
        if (kind == kAskKind) interpretation_settings.test_fail_ask = true;
    }
    interpretation_settings.test_bad_result = options.test_bad_result;
    interpretation_settings.test_period_from = options.test_period_from;
    interpretation_settings.test_period_to = options.test_period_to;
    interpretation_settings.test_plan_valid_seconds = options.test_plan_valid_seconds;
    interpretation_settings.test_older_plans = options.test_plan_format == "trade";
    interpretation_settings.test_unavailable_school = options.test_unavailable_school;
    app->m_interpretations = std::make_unique<Interpretations>(app->m_config.interpreter, app->m_catalogue,
                                                               *app->m_candles, *app->m_database, app->m_config.console,
                                                               app->m_config.clock, std::move(interpretation_settings));
    // Unfinished work is recovered against the current time before any request can arrive; a
    // recovery error stops the start.
    if (auto recovered = app->m_interpretations->recover(app->m_config.clock()); !recovered) {
        return recovered.error();
    }
    const Console& console = app->m_config.console;
    // Both callbacks refer to the console inside m_config, which lives as long as the app.
    app->m_injected_failures = std::make_unique<InjectedFailures>(
        options.test_failures, options.test_retry_after_seconds, options.test_faults_file,
        [&console](const std::string& problem) { console.line("[error] --test-faults " + problem); },
        [&console](const std::string& line) { console.line(line); });

    // The origin is left empty here and filled in once the front has bound its port; the last
    // member, the new-account callback, starts unset.
    app->m_context = std::make_unique<ServiceContext>(
        ServiceContext{options, app->m_config.console, *app->m_database, *app->m_accounts, app->m_captchas,
                       app->m_limiter, rules, app->m_catalogue, *app->m_candles, std::string(), app->m_config.clock(),
                       app->m_interpretations.get(), nullptr});
    if (options.test_seed_history) {
        ServiceApp* self = app.get();
        // Every account created from now on gets count older reports; self stays valid because the
        // app owns the context that holds this callback.
        app->m_context->account_created = [self, count = *options.test_seed_history](int64_t user, int64_t now) {
            self->seed_history(user, count, now);
        };
    }
    install_routes(app->m_routes, *app->m_context);

    Accounts* accounts = app->m_accounts.get();
    SessionResolver sessions = [accounts](const std::string& token, int64_t now_ms) {
        return accounts->session_user(token, now_ms);
    };
    // The request log starts unset and is installed just below only when --log-requests is given.
    FrontSettings front_settings{options.port, options.allowed_origins, kMaxRequestBody, app->m_injected_failures.get(),
                                 nullptr};
    front_settings.latency_ms = options.test_latency_ms;
    if (options.log_requests) {
        const Console& console = app->m_config.console;
        front_settings.request_log = [&console](const std::string& line) { console.line(line); };
    }
    auto front = HttpFront::start(app->m_identity, front_settings, app->m_routes, std::move(sessions),
                                  app->m_config.clock, *app->m_ticks);
    if (!front) return front.error();
    app->m_front = std::move(*front);
    // Read back from the front, so with --port 0 the origin carries the port actually bound.
    app->m_origin = app->m_front->origin();
    app->m_context->origin = app->m_origin;
    return app;
}

// Meant for an app returned by a successful start. Prints the origin and the certificate path,
// then looks up the demo account by its e-mail address.
Status ServiceApp::announce() {
    const Console& console = m_config.console;
    console.line("origin=" + m_origin);
    console.line("cert=" + m_identity.certificate_path);
    const Options& options = m_config.options;
    auto existing = m_accounts->find_by_email(options.demo_email);
    if (!existing) return existing.error();
    // No such account yet: create it, print its password and invite code, and seed older reports,
    // using --test-seed-history when given and kDemoHistoryReports otherwise.
    if (!*existing) {
        auto created = m_accounts->create_user(options.demo_email, "演示用户", options.demo_password, std::nullopt,
                                               m_config.clock());
        if (!created) return created.error();
        // Demo affordance: the one password the service ever prints, chosen on the command line.
        console.line("[demo] account created: email=" + options.demo_email + " password=" + options.demo_password +
                     " invite_code=" + created->invite_code);
        seed_history(created->id, options.test_seed_history.value_or(kDemoHistoryReports), m_config.clock());
    } else {
        // For an existing account the configured password is not printed, since the stored one may
        // differ.
        console.line("[demo] account: email=" + options.demo_email + " (password as set at its first start)");
    }
    console.line("[service] mailbox=" + m_mailbox->path());
    console.line("[service] ready: " + std::to_string(m_catalogue.all().size()) + " contracts, seed " +
                 std::to_string(options.seed));
    return Ok{};
}

// Errors are only logged, so neither announce nor a new account's creation fails because of them.
void ServiceApp::seed_history(int64_t user_id, int64_t count, int64_t now_ms) {
    // Older reports are a convenience: an account without them is still a working account.
    if (auto seeded = m_interpretations->seed_history(user_id, count, now_ms); !seeded) {
        m_config.console.line("[error] older reports for account " + std::to_string(user_id) + ": " +
                              seeded.error().message);
    }
}

}  // namespace qv::svc
