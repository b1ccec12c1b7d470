// One API request to the demo service, without sockets: the route table and every handler over a
// real SQLite database in a temporary folder. The input is
//   [*]METHOD /path[?query]\n<body>
// where "*" sends the request with a live session of the demo account. Every answer must be a
// status from 200 to 599 whose body can be sent; a streamed answer is read to its end.
#include <glib.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "accounts/accounts.h"
#include "accounts/captcha.h"
#include "accounts/mailbox.h"
#include "http/soup_front.h"
#include "interpretation/interpretations.h"
#include "market/candles.h"
#include "market/catalogue.h"
#include "routes/routes.h"

namespace {

using namespace qv::svc;

// Aborting makes the fuzzer keep the input as a crash.
void check(bool holds) {
    if (!holds) std::abort();
}

// Time moves a minute per request: rate limits open again, stored reports age.
struct Service {
    std::string dir;
    // Each input adds 60,000 ms before it is dispatched.
    int64_t now_ms = 1'714'521'600'000;  // 2024-05-01
    Options options;
    Console console{[](const std::string&) {}};
    Catalogue catalogue = Catalogue::standard();
    CandleEngine candles{PriceGenerator(options.seed)};
    std::unique_ptr<Database> database;
    std::unique_ptr<Mailbox> mailbox;
    std::unique_ptr<Accounts> accounts;
    CaptchaStore captchas;
    RateLimiter limiter;
    std::unique_ptr<Interpretations> interpretations;
    std::unique_ptr<ServiceContext> context;
    RouteTable routes;
    SessionResolver sessions;
    int64_t demo_user = 0;
    std::string token;

    Service() {
        char* made = g_dir_make_tmp("qv-fuzz-routes-XXXXXX", nullptr);
        check(made != nullptr);
        dir = made;
        g_free(made);
        options.analysis_pace_ms = 0;  // jobs run to their end within one request's main loop turns
        // value() throws if the database cannot be opened, ending the run before any input.
        database = std::make_unique<Database>(Database::open(dir + "/service.db").value());
        check(static_cast<bool>(migrate(*database)));
        mailbox = std::make_unique<Mailbox>(dir + "/mailbox.txt", console);
        accounts = std::make_unique<Accounts>(*database, *mailbox, AccountRules{});
        // The clock reads now_ms through this, so the interpretations see the minute added for
        // each input.
        Clock clock = [this] { return now_ms; };
        InterpretationSettings settings;
        settings.jobs = JobSettings{0, std::nullopt};
        interpretations = std::make_unique<Interpretations>(make_rule_based_interpreter(), catalogue, candles,
                                                            *database, console, clock, settings);
        context = std::make_unique<ServiceContext>(
            ServiceContext{options, console, *database, *accounts, captchas, limiter, RateRules{}, catalogue, candles,
                           "https://127.0.0.1:8443", interpretations.get(), nullptr});
        install_routes(routes, *context);
        sessions = [this](const std::string& t, int64_t now) { return accounts->session_user(t, now); };
        // One demo account for the whole run; value() throws if creating it fails.
        demo_user = accounts->create_user(options.demo_email, "演示用户", options.demo_password, std::nullopt, now_ms)
                        .value()
                        .id;
    }

    // A new session opens only when there is none yet or the stored token no longer resolves at
    // the current time, for example once the advancing clock passes its expiry.
    const std::string& live_token() {
        if (token.empty() || !accounts->session_user(token, now_ms))
            token = accounts->open_session(demo_user, now_ms).value();
        return token;
    }
};

// Allocated once and never freed, so no destructor runs at exit and the temporary folder stays
// behind.
Service& service() {
    static Service* instance = new Service();
    return *instance;
}

// Runs every ready source without blocking until an iteration dispatches nothing.
void drain_main_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Collects pieces until the end callback fires, for at most 1000 non-blocking turns, stopping
// early when a turn dispatches nothing; an unfinished stream is then stopped if a stop function
// was returned, and the loop drained.
void read_stream(const StreamedBody& stream) {
    bool ended = false;
    std::string body;
    auto stop =
        stream.start(StreamChannel{[&body](const std::string& piece) { body += piece; }, [&ended] { ended = true; }});
    for (int turns = 0; !ended && turns < 1000; ++turns) {
        if (!g_main_context_iteration(nullptr, FALSE)) break;
    }
    if (!ended && stop) stop();
    drain_main_loop();
}

}  // namespace

// For the input "*GET /x?a=1" then a newline and "{}", this sends GET /x with the demo token,
// query {a: "1"} and the body {}.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Service& s = service();
    s.now_ms += 60'000;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    std::string_view line = input.substr(0, line_end);
    const std::string_view body = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

    Request request;
    if (line.starts_with('*')) {
        request.bearer_token = s.live_token();
        line.remove_prefix(1);
    }
    const auto space = line.find(' ');
    // A line without a space has no method and target, so the input is ignored.
    if (space == std::string_view::npos) return 0;
    request.method = std::string(line.substr(0, space));
    std::string_view target = line.substr(space + 1);
    const auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos) {
        // As libsoup hands a query to a server handler.
        const std::string query(target.substr(question + 1));
        if (GHashTable* form = soup_form_decode(query.c_str())) {
            GHashTableIter iter;
            gpointer key = nullptr, value = nullptr;
            g_hash_table_iter_init(&iter, form);
            while (g_hash_table_iter_next(&iter, &key, &value))
                request.query.emplace(static_cast<const char*>(key), value ? static_cast<const char*>(value) : "");
            g_hash_table_destroy(form);
        }
    }
    auto parsed = parse_request_body(body, kMaxRequestBody);
    // Bodies that parse_request_body refuses never reach the route table.
    if (parsed.refusal) return 0;
    request.body = std::move(parsed.body);
    request.client_key = "127.0.0.1";
    request.now_ms = s.now_ms;

    const Response response = dispatch(s.routes, s.sessions, request);
    check(response.status >= 200 && response.status <= 599);
    if (response.stream) {
        read_stream(*response.stream);
    } else {
        (void)response.body.dump(-1, ' ', false, json::error_handler_t::replace);
        drain_main_loop();
    }
    return 0;
}
