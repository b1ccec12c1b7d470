/*
 * Runs the service application inside the test process on its own thread and GLib main loop, in a
 * fresh temporary data directory, and provides the HTTP and WebSocket clients that tests use
 * against it. TestService's constructor blocks until the service has announced its origin and
 * certificate or has failed. The destructor quits the loop from the loop's own context, joins the
 * thread and deletes the directory. Console output is collected under a mutex, and captcha answers
 * and mailed codes are read back from the console and the mailbox file, which is how
 * register_account and sign_in complete the auth flows. TestClient speaks HTTPS through a session
 * that trusts only the service's certificate, and TestSocket drives a private main context.
 */
#include "testing/test_service.h"

#include <glib/gstdio.h>

#include <fstream>
#include <future>
#include <sstream>

#include "app/service_app.h"

namespace qv::svc::testing {
namespace {

std::string make_temp_dir() {
    GErrorPtr error;
    // g_dir_make_tmp replaces the X characters with a unique suffix; on failure the fixed fallback
    // path is returned, and nothing creates that directory.
    GCharPtr path(g_dir_make_tmp("qv-service-test-XXXXXX", error.out()));
    return path ? std::string(path.get()) : std::string("/tmp/qv-service-test-fallback");
}

// Deletes depth first: files are unlinked and subdirectories emptied before the directory itself
// is removed, and every error is ignored.
void remove_tree(const std::string& path) {
    GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
    if (!dir) return;
    while (const char* name = g_dir_read_name(dir)) {
        const std::string child = path + "/" + name;
        if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR)) {
            remove_tree(child);
        } else {
            g_unlink(child.c_str());
        }
    }
    g_dir_close(dir);
    g_rmdir(path.c_str());
}

// Carries the startup outcome from the service thread to the constructor through a promise; an
// empty error means the service started.
struct Started {
    std::string origin;
    std::string certificate;
    std::string error;
};

}  // namespace

TestService::TestService(TestServiceSettings settings) : m_data_dir(make_temp_dir()) {
    // Port 0 and the fresh temporary directory replace whatever the caller's settings held, so
    // tests never share data or a fixed port.
    settings.options.port = 0;
    settings.options.data_dir = m_data_dir;
    // Atomic because the service thread's clock reads it while the test thread may change it.
    m_now_ms.store(settings.fixed_now_ms.value_or(0));
    const bool fixed = settings.fixed_now_ms.has_value();

    // started lives on the constructor's stack and the thread captures it by reference;
    // ready.get() below keeps the constructor waiting until the thread has set it, so the
    // reference stays valid.
    std::promise<Started> started;
    auto ready = started.get_future();
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this, settings, fixed, &started]() mutable {
        // Making m_context the thread default makes the service attach its sources there, which is
        // the context m_loop runs.
        g_main_context_push_thread_default(m_context);
        ServiceConfig config;
        config.options = settings.options;
        // Without a fixed time, config.clock keeps the default from ServiceConfig.
        if (fixed) config.clock = [this] { return m_now_ms.load(); };
        // The callback runs on the service thread while tests read from their own thread, hence
        // the mutex.
        config.console = Console([this](const std::string& line) {
            std::lock_guard lock(m_lines_mutex);
            m_lines.push_back(line);
        });
        config.account_rules.password_iterations = 1000;  // tests need no brute-force resistance
        config.rate_rules = settings.rate_rules;
        config.interpreter = settings.interpreter;
        {
            auto app = ServiceApp::start(std::move(config));
            Started result;
            if (!app) {
                result.error = app.error().message;
            } else if (auto announced = (*app)->announce(); !announced) {
                result.error = announced.error().message;
            } else {
                result.origin = (*app)->origin();
                result.certificate = (*app)->certificate_path();
            }
            const bool ok = result.error.empty();
            // The value must be set before the loop runs, or the constructor would wait forever;
            // on an error the thread ends at once so it can be joined.
            started.set_value(result);
            if (ok) g_main_loop_run(m_loop);
        }
        g_main_context_pop_thread_default(m_context);
    });
    // Blocks until the service thread reports success or an error.
    Started result = ready.get();
    if (!result.error.empty()) {
        m_thread.join();
        throw std::runtime_error("test service failed to start: " + result.error);
    }
    m_origin = result.origin;
    m_certificate_path = result.certificate;
}

TestService::~TestService() {
    // g_main_context_invoke queues the quit on the loop's context, so it runs on the service
    // thread, which then leaves g_main_loop_run.
    g_main_context_invoke(
        m_context,
        [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop);
    // The loop and the context are released only after the join, because the thread uses both
    // until it ends.
    if (m_thread.joinable()) m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
    // Removed last, once the service can no longer write into it.
    remove_tree(m_data_dir);
}

std::vector<std::string> TestService::console_lines() const {
    std::lock_guard lock(m_lines_mutex);
    // Returns a copy so callers can iterate it without holding the lock.
    return m_lines;
}

std::optional<std::string> TestService::captcha_answer(const std::string& captcha_id) const {
    // Relies on the service logging "[captcha] captcha_id=<id> answer=<answer>"; the first
    // matching line wins, and the rest of that line is the answer.
    const std::string marker = "[captcha] captcha_id=" + captcha_id + " answer=";
    for (const auto& line : console_lines()) {
        if (line.starts_with(marker)) return line.substr(marker.size());
    }
    return std::nullopt;
}

// Scans the whole mailbox so that the last matching line wins: after two sends to one address, the
// second code is answered. A missing file gives nullopt.
std::optional<std::string> TestService::latest_code(const std::string& email) const {
    std::ifstream file(m_data_dir + "/mailbox.txt");
    std::string line;
    std::optional<std::string> code;
    while (std::getline(file, line)) {
        // The address must appear between " to=" and a space, so it cannot match as a prefix of a
        // longer address.
        if (line.find(" to=" + email + " ") == std::string::npos) continue;
        const auto at = line.find(" code=");
        // The code is everything after " code=" to the end of the line.
        if (at != std::string::npos) code = line.substr(at + 6);
    }
    return code;
}

// Counts every line of the mailbox file; 0 when the file does not exist yet.
size_t TestService::mail_count() const {
    std::ifstream file(m_data_dir + "/mailbox.txt");
    std::string line;
    size_t count = 0;
    while (std::getline(file, line)) ++count;
    return count;
}

std::string Reply::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Header names compare case-insensitively; an absent header gives an empty string.
        if (g_ascii_strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return {};
}

TestClient::TestClient(std::string origin, const std::string& certificate_path) : m_origin(std::move(origin)) {
    GErrorPtr error;
    // Trusts only the service's own certificate, so the session rejects any other server; requests
    // time out after 20 seconds.
    GObjectPtr<GTlsDatabase> pinned =
        GObjectPtr<GTlsDatabase>::adopt(g_tls_file_database_new(certificate_path.c_str(), error.out()));
    m_session = GObjectPtr<SoupSession>::adopt(
        soup_session_new_with_options("tls-database", pinned.get(), "timeout", 20, nullptr));
}

// One request as the client sends it: the method, JSON body, bearer token and extra headers.
static GObjectPtr<SoupMessage> request_message(const std::string& url, const std::string& method,
                                               const std::optional<std::string>& body, const std::string& token,
                                               const std::map<std::string, std::string>& headers) {
    GObjectPtr<SoupMessage> message = GObjectPtr<SoupMessage>::adopt(soup_message_new(method.c_str(), url.c_str()));
    // soup_message_new gives null for a URL it cannot parse; callers then return a Reply with
    // nothing filled in.
    if (!message) return message;
    SoupMessageHeaders* request_headers = soup_message_get_request_headers(message.get());
    // Extra headers go first, so a caller's Authorization header is replaced whenever a token is
    // given.
    for (const auto& [name, value] : headers)
        soup_message_headers_replace(request_headers, name.c_str(), value.c_str());
    if (!token.empty()) soup_message_headers_replace(request_headers, "Authorization", ("Bearer " + token).c_str());
    if (body) {
        GBytesPtr bytes(g_bytes_new(body->data(), body->size()));
        // The Content-Type is always application/json; a bodyless request, such as GET or DELETE,
        // sends none.
        soup_message_set_request_body_from_bytes(message.get(), "application/json", bytes.get());
    }
    return message;
}

Reply TestClient::send(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                       const std::string& token, const std::map<std::string, std::string>& headers) {
    Reply reply;
    GObjectPtr<SoupMessage> message = request_message(m_origin + path, method, body, token, headers);
    if (!message) return reply;
    GErrorPtr error;
    GBytesPtr answer(soup_session_send_and_read(m_session.get(), message.get(), nullptr, error.out()));
    // On a transport failure the status is left unset, and text carries the error message instead
    // of a body.
    if (!answer) {
        reply.text = error.message();
        return reply;
    }
    reply.status = static_cast<int>(soup_message_get_status(message.get()));
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(answer.get(), &size));
    reply.text.assign(data ? data : "", size);
    // Parsing without exceptions gives a discarded value for a body that is not JSON, and the raw
    // text stays available to the test.
    reply.body = json::parse(reply.text, nullptr, false);
    SoupMessageHeadersIter iter;
    const char *name = nullptr, *value = nullptr;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(message.get()));
    while (soup_message_headers_iter_next(&iter, &name, &value)) reply.headers[name] = value;
    return reply;
}

Reply TestClient::get(const std::string& path, const std::string& token,
                      const std::map<std::string, std::string>& headers) {
    return send("GET", path, std::nullopt, token, headers);
}
Reply TestClient::post(const std::string& path, const json& body, const std::string& token) {
    return send("POST", path, body.dump(), token);
}
Reply TestClient::put(const std::string& path, const json& body, const std::string& token) {
    return send("PUT", path, body.dump(), token);
}
Reply TestClient::del(const std::string& path, const std::string& token) {
    return send("DELETE", path, std::nullopt, token);
}

StreamedReply TestClient::stream(const std::string& method, const std::string& path,
                                 const std::optional<std::string>& body, const std::string& token,
                                 const std::map<std::string, std::string>& headers,
                                 const std::function<bool(const json&)>& stop_after) {
    StreamedReply reply;
    GObjectPtr<SoupMessage> message = request_message(m_origin + path, method, body, token, headers);
    if (!message) return reply;
    GErrorPtr error;
    GObjectPtr<GInputStream> input =
        GObjectPtr<GInputStream>::adopt(soup_session_send(m_session.get(), message.get(), nullptr, error.out()));
    if (!input) return reply;
    reply.status = static_cast<int>(soup_message_get_status(message.get()));
    const char* type = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Content-Type");
    reply.content_type = type ? type : "";
    // Only NDJSON replies are split at newlines; any other body builds up in pending and becomes
    // one record at end of stream.
    const bool lines = reply.content_type.find("application/x-ndjson") != std::string::npos;
    std::string pending;
    char buffer[4096];
    // Skips empty lines, stamps each record with the monotonic time in milliseconds, and answers
    // whether stop_after asks to stop reading.
    auto take = [&](const std::string& text) {
        if (text.empty()) return false;
        reply.records.push_back(json::parse(text, nullptr, false));
        reply.arrived_ms.push_back(g_get_monotonic_time() / 1000);
        return stop_after && stop_after(reply.records.back());
    };
    for (;;) {
        const gssize n = g_input_stream_read(input.get(), buffer, sizeof buffer, nullptr, error.out());
        // A read error ends the loop with reached_end left false.
        if (n < 0) break;
        if (n == 0) {
            reply.reached_end = true;
            // A final unterminated line, or a whole non-NDJSON body, is parsed here; its stop
            // answer no longer matters.
            if (!pending.empty()) take(pending);
            break;
        }
        pending.append(buffer, static_cast<size_t>(n));
        bool stopped = false;
        // Once a record asks to stop, lines still buffered are left unparsed.
        for (size_t end; lines && !stopped && (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            stopped = take(line);
        }
        if (stopped) break;
    }
    // Closing here also drops the unread rest of a response that was stopped early.
    g_input_stream_close(input.get(), nullptr, nullptr);
    return reply;
}

// Gets a captcha, answers it from the console, has a code mailed, then registers with a fixed
// username and password; any failed step gives an empty token.
std::string register_account(TestService& service, TestClient& client, const std::string& email) {
    auto captcha = [&]() -> std::pair<std::string, std::string> {
        const Reply reply = client.get("/api/auth/captcha");
        const std::string id = reply.body.value("captcha_id", "");
        // An id the console never logged gives an empty answer, and the send-code call is then
        // expected to be refused.
        return {id, service.captcha_answer(id).value_or("")};
    };
    auto [id, answer] = captcha();
    if (client.post("/api/auth/send-code", {{"email", email}, {"captcha_id", id}, {"captcha", answer}}).status != 200) {
        return {};
    }
    const auto code = service.latest_code(email);
    if (!code) return {};
    const Reply registered = client.post("/api/auth/register", {{"email", email},
                                                                {"username", "测试用户"},
                                                                {"password", "password-123"},
                                                                {"code", *code},
                                                                {"invite_code", ""}});
    if (registered.status != 200) return {};
    return registered.body.value("token", "");
}

namespace {

// Filled in by the async callbacks while the constructor iterates the context; it lives on the
// constructor's stack.
struct ConnectState {
    GObjectPtr<SoupWebsocketConnection> connection;
    int status = 0;
    bool done = false;
};

void on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    auto* state = static_cast<ConnectState*>(data);
    GErrorPtr error;
    SoupWebsocketConnection* connection =
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, error.out());
    // Takes ownership of the new connection; on failure the connection stays empty and only done
    // is set.
    if (connection) state->connection = GObjectPtr<SoupWebsocketConnection>::adopt(connection);
    state->done = true;
}

void on_got_status(SoupMessage* message, gpointer data) {
    // got-headers fires on the handshake response, so a refused upgrade leaves its HTTP status
    // here.
    static_cast<ConnectState*>(data)->status = static_cast<int>(soup_message_get_status(message));
}

}  // namespace

TestSocket::TestSocket(const TestService& service, const std::string& origin_header) {
    m_context = g_main_context_new();
    // Pushed so the session's async connect is dispatched on m_context, which only this object
    // iterates.
    g_main_context_push_thread_default(m_context);
    GErrorPtr error;
    GObjectPtr<GTlsDatabase> pinned =
        GObjectPtr<GTlsDatabase>::adopt(g_tls_file_database_new(service.certificate_path().c_str(), error.out()));
    m_session = GObjectPtr<SoupSession>::adopt(soup_session_new_with_options("tls-database", pinned.get(), nullptr));
    std::string url = service.origin() + "/api/v1/ws/ticks";
    // Swaps the five characters of "https" for "wss", so the origin must use https.
    url.replace(0, 5, "wss");
    GObjectPtr<SoupMessage> message = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", url.c_str()));
    if (!origin_header.empty()) {
        soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Origin", origin_header.c_str());
    }
    ConnectState state;
    g_signal_connect(message.get(), "got-headers", G_CALLBACK(on_got_status), &state);
    soup_session_websocket_connect_async(m_session.get(), message.get(), nullptr, nullptr, G_PRIORITY_DEFAULT, nullptr,
                                         on_connected, &state);
    // Waits at most 10 seconds; on a timeout done stays false, no connection exists, and the
    // socket reports the status seen so far.
    const int64_t end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!state.done && g_get_monotonic_time() < end) g_main_context_iteration(m_context, TRUE);
    // state goes out of scope when the constructor returns, so its header handler is removed
    // first.
    g_signal_handlers_disconnect_by_data(message.get(), &state);
    m_connection = state.connection;
    // 0 once connected; otherwise the HTTP status of the refusal, or 0 if no response arrived.
    m_refused_status = m_connection ? 0 : state.status;
    // The handler receives this pointer, so the object must not move while it stays connected.
    if (m_connection) m_handler = g_signal_connect(m_connection.get(), "message", G_CALLBACK(on_message), this);
    g_main_context_pop_thread_default(m_context);
}

TestSocket::~TestSocket() {
    // Pushed so the close handshake and the session teardown run on the socket's own context.
    g_main_context_push_thread_default(m_context);
    if (m_connection) {
        g_signal_handler_disconnect(m_connection.get(), m_handler);
        if (soup_websocket_connection_get_state(m_connection.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
            // Sends a normal close, then waits up to 2 seconds for the socket to reach the closed
            // state before dropping the connection.
            soup_websocket_connection_close(m_connection.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
            const int64_t end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
            while (soup_websocket_connection_get_state(m_connection.get()) != SOUP_WEBSOCKET_STATE_CLOSED &&
                   g_get_monotonic_time() < end) {
                g_main_context_iteration(m_context, TRUE);
            }
        }
        m_connection.reset();
    }
    m_session.reset();
    // Drains ready sources so that callbacks left by the dropped session run before the context is
    // released.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
}

void TestSocket::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer self) {
    // Binary frames are ignored; a text frame that is not JSON is queued as a discarded value.
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    static_cast<TestSocket*>(self)->m_inbox.push_back(json::parse(std::string(data, size), nullptr, false));
}

void TestSocket::send_text(const std::string& text) {
    // send_text sends any raw text, for example a frame that is not JSON; both send methods do
    // nothing when not connected.
    if (m_connection) soup_websocket_connection_send_text(m_connection.get(), text.c_str());
}

void TestSocket::send(const json& message) {
    if (m_connection) soup_websocket_connection_send_text(m_connection.get(), message.dump().c_str());
}

void TestSocket::iterate_until(const std::function<bool()>& done, int deadline_ms) {
    g_main_context_push_thread_default(m_context);
    const int64_t end = g_get_monotonic_time() + int64_t{deadline_ms} * 1000;
    // A wake-up source bounds each blocking iteration so the deadline is honoured.
    while (!done() && g_get_monotonic_time() < end) {
        // Without this 50 ms timeout, a blocking iteration with no events could wait past the
        // deadline; a 200 ms deadline gives about four wake-ups.
        GSourcePtr wake(g_timeout_source_new(50));
        g_source_set_callback(
            wake.get(), [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(wake.get(), m_context);
        g_main_context_iteration(m_context, TRUE);
    }
    g_main_context_pop_thread_default(m_context);
}

std::optional<json> TestSocket::next(int deadline_ms) {
    // A socket that never connected returns at once instead of waiting out the deadline.
    iterate_until([this] { return !m_inbox.empty() || !m_connection; }, deadline_ms);
    if (m_inbox.empty()) return std::nullopt;
    // Messages come out in the order they arrived.
    json message = std::move(m_inbox.front());
    m_inbox.pop_front();
    return message;
}

int TestSocket::wait_closed(int deadline_ms) {
    // Answers 0 when never connected or when the socket is still not closed at the deadline;
    // otherwise the peer's close code.
    if (!m_connection) return 0;
    iterate_until(
        [this] { return soup_websocket_connection_get_state(m_connection.get()) == SOUP_WEBSOCKET_STATE_CLOSED; },
        deadline_ms);
    if (soup_websocket_connection_get_state(m_connection.get()) != SOUP_WEBSOCKET_STATE_CLOSED) return 0;
    return soup_websocket_connection_get_close_code(m_connection.get());
}

// Logs in with the "email-otp-v1" flow: a captcha-guarded login answers a challenge id, then the
// mailed code verifies it and yields the token. Any failed step gives an empty string.
std::string sign_in(TestService& service, TestClient& client, const std::string& email, const std::string& password) {
    const Reply captcha = client.get("/api/auth/captcha");
    if (captcha.status != 200) return {};
    const std::string id = captcha.body.value("captcha_id", "");
    const auto answer = service.captcha_answer(id);
    if (!answer) return {};
    const Reply login = client.post(
        "/api/auth/login",
        {{"flow", "email-otp-v1"}, {"email", email}, {"password", password}, {"captcha_id", id}, {"captcha", *answer}});
    if (login.status != 200) return {};
    // Takes the newest code in the mailbox for this address, which is expected to be the one the
    // login just mailed.
    const auto code = service.latest_code(email);
    if (!code) return {};
    const Reply verify = client.post("/api/auth/login/verify", {{"challenge_id", login.body.value("challenge_id", "")},
                                                                {"code", *code},
                                                                {"new_password", ""},
                                                                {"confirm_password", ""}});
    if (verify.status != 200) return {};
    return verify.body.value("token", "");
}

}  // namespace qv::svc::testing
