// Test support: a real service on a loopback port in its own thread (its own main
// context), a pinned-certificate HTTPS client and a tick socket client for the test thread.
#pragma once

#include <libsoup/soup.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "glib_ptr.h"
#include "interpretation/interpreter.h"
#include "routes/context.h"

namespace qv::svc::testing {

using json = nlohmann::json;

struct TestServiceSettings {
    Options options;                      // port and data folder are filled in
    std::optional<int64_t> fixed_now_ms;  // hold the service clock still (movable later)
    std::optional<RateRules> rate_rules;
    std::shared_ptr<const Interpreter> interpreter;  // empty: the service's default
};

class TestService {
public:
    explicit TestService(TestServiceSettings settings = {});
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    const std::string& origin() const { return m_origin; }
    const std::string& certificate_path() const { return m_certificate_path; }
    const std::string& data_dir() const { return m_data_dir; }

    std::vector<std::string> console_lines() const;
    // The answer printed for a picture challenge.
    std::optional<std::string> captcha_answer(const std::string& captcha_id) const;
    // The newest code mailed to `email` (from DIR/mailbox.txt).
    std::optional<std::string> latest_code(const std::string& email) const;
    size_t mail_count() const;

    void set_now(int64_t ms) { m_now_ms.store(ms); }
    int64_t now() const { return m_now_ms.load(); }

private:
    std::string m_data_dir;
    std::string m_origin;
    std::string m_certificate_path;
    std::atomic<int64_t> m_now_ms{0};
    mutable std::mutex m_lines_mutex;
    std::vector<std::string> m_lines;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
};

struct Reply {
    int status = 0;
    json body;
    std::string text;
    std::map<std::string, std::string> headers;
    std::string header(const std::string& name) const;
};

// An answer read record by record as it arrives (NDJSON, or one JSON body as one record).
struct StreamedReply {
    int status = 0;
    std::string content_type;
    std::vector<json> records;
    std::vector<int64_t> arrived_ms;  // monotonic arrival of each record
    bool reached_end = false;         // the service ended the body (we did not stop reading)
};

class TestClient {
public:
    TestClient(std::string origin, const std::string& certificate_path);

    Reply get(const std::string& path, const std::string& token = {},
              const std::map<std::string, std::string>& headers = {});
    Reply post(const std::string& path, const json& body, const std::string& token = {});
    Reply put(const std::string& path, const json& body, const std::string& token = {});
    Reply del(const std::string& path, const std::string& token = {});
    // Any method with a raw body (null: none) and extra headers.
    Reply send(const std::string& method, const std::string& path, const std::optional<std::string>& body,
               const std::string& token = {}, const std::map<std::string, std::string>& headers = {});

    // Sends and reads the body piece by piece; stops reading (and drops the connection) as
    // soon as `stop_after` accepts a record.
    StreamedReply stream(const std::string& method, const std::string& path, const std::optional<std::string>& body,
                         const std::string& token = {}, const std::map<std::string, std::string>& headers = {},
                         const std::function<bool(const json&)>& stop_after = {});

    SoupSession* session() const { return m_session.get(); }
    const std::string& origin() const { return m_origin; }

private:
    std::string m_origin;
    GObjectPtr<SoupSession> m_session;
};

// A tick socket client driven from the test thread on a private main context.
class TestSocket {
public:
    TestSocket(const TestService& service, const std::string& origin_header);
    ~TestSocket();

    bool connected() const { return static_cast<bool>(m_connection); }
    int refused_status() const { return m_refused_status; }
    void send(const json& message);
    void send_text(const std::string& text);
    // Waits for the next text message, at most `deadline_ms` (a safety net, not a pause).
    std::optional<json> next(int deadline_ms = 5000);
    // Waits until the service closed the connection; answers its close code (0 when still open).
    int wait_closed(int deadline_ms = 5000);
    // Waits for a message that satisfies `accept`, skipping others.
    template <typename Predicate>
    std::optional<json> next_where(Predicate accept, int deadline_ms = 5000) {
        const int64_t end = g_get_monotonic_time() + int64_t{deadline_ms} * 1000;
        for (;;) {
            const int64_t left = (end - g_get_monotonic_time()) / 1000;
            if (left <= 0) return std::nullopt;
            auto message = next(static_cast<int>(left));
            if (!message) return std::nullopt;
            if (accept(*message)) return message;
        }
    }

private:
    static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer self);
    // Iterates the socket's context until `done` holds or the deadline passed.
    void iterate_until(const std::function<bool()>& done, int deadline_ms);
    GMainContext* m_context = nullptr;
    GObjectPtr<SoupSession> m_session;  // bound to m_context, where it was made
    GObjectPtr<SoupWebsocketConnection> m_connection;
    gulong m_handler = 0;
    int m_refused_status = 0;
    std::deque<json> m_inbox;
};

// captcha → login → code from the mailbox → verify: the session token, or empty.
std::string sign_in(TestService& service, TestClient& client, const std::string& email, const std::string& password);
// captcha → mailed registration code → register: the new account's session token, or empty.
std::string register_account(TestService& service, TestClient& client, const std::string& email);

inline constexpr const char* kDemoEmail = "demo@riduda.local";
inline constexpr const char* kDemoPassword = "riduda-demo-2024";

}  // namespace qv::svc::testing
