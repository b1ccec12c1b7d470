// Load check of the demo service's tick socket: N concurrent WSS clients, each subscribed
// to S symbols, for T seconds on loopback. Starts its own service (port 0, a temporary
// data folder), stops it afterwards, and is bounded by a hard deadline.
//
// Figures:
//   bench service/tick-delivery: ratio <delivered ÷ scheduled> target >= 0.95
//   bench service/ticks-per-second, server-cpu, server-rss, client-cpu (detail figures)
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "glib_ptr.h"

namespace {

using json = nlohmann::json;
using qv::GBytesPtr;
using qv::GCharPtr;
using qv::GErrorPtr;
using qv::GObjectPtr;

// Defaults that main can override. tick_interval_ms has no command-line option, but it is passed
// to the service and also sets the scheduled rate that delivery is judged against.
struct Settings {
    std::string service = "build/service/qv-demo-service";
    int clients = 200;
    int symbols = 20;
    int seconds = 30;
    int tick_interval_ms = 250;  // the service's default batch period
};

// A snapshot of the service process. cpu_seconds is cumulative user plus system time, so only the
// difference between two snapshots is meaningful. The two sizes are in KiB.
struct ServerUsage {
    double cpu_seconds = 0;
    long rss_kib = 0;
    long peak_rss_kib = 0;
};

// Reads /proc for the service. If a file is missing, the matching fields stay zero.
ServerUsage read_usage(GPid pid) {
    ServerUsage usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        // Skips the closing parenthesis and the space after it, so values[0] is field 3. In
        // general field n lands at index n-3, which puts utime at index 11 and stime at index 12.
        // Searching from the last ')' keeps a process name that contains spaces or parentheses
        // from shifting the fields.
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> values;
        for (std::string value; fields >> value;) values.push_back(value);
        if (values.size() > 13) {
            const double ticks = std::stod(values[11]) + std::stod(values[12]);
            // Converts clock ticks to seconds. For example, 250 ticks at 100 ticks per second is
            // 2.5 s.
            usage.cpu_seconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) usage.rss_kib = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:")) usage.peak_rss_kib = std::stol(line.substr(6));
    }
    return usage;
}

// The CPU time of this load generator, user plus system, so its own cost can be reported next to
// the server's.
double own_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class LoadCheck;

// The service this run started, for the hard deadline to stop it too.
GPid g_started_service = 0;

// One per WebSocket client. Each is heap-allocated and kept by unique_ptr, so the raw pointer
// handed to the connect callback stays valid while m_clients grows. handler is the id of the
// "message" signal, kept so run can disconnect it.
struct Client {
    LoadCheck* check = nullptr;
    int index = 0;
    GObjectPtr<SoupWebsocketConnection> connection;
    gulong handler = 0;
};

// run drives the rest in order: start the service, load symbols, connect every client, wait,
// measure, close the clients, stop the service. Callbacks only run while wait_until iterates the
// default main context.
class LoadCheck {
public:
    explicit LoadCheck(Settings settings) : m_settings(std::move(settings)) {}
    int run();

private:
    bool start_service();
    void stop_service();
    bool load_symbols();
    void connect_all();
    static void on_connected(GObject* source, GAsyncResult* result, gpointer data);
    static void on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data);
    void count(GBytes* message);
    void wait_until(const std::function<bool()>& done, int64_t deadline_us);

    Settings m_settings;
    GPid m_pid = 0;
    int m_out = -1;
    std::string m_data_dir;
    std::string m_origin;
    std::string m_certificate;
    GObjectPtr<SoupSession> m_session;
    std::vector<std::string> m_symbols;
    std::vector<std::unique_ptr<Client>> m_clients;
    // Connects started but not yet finished. connect_all increments it and on_connected decrements
    // it, whether the connect succeeded or failed.
    int m_pending = 0;
    int m_connected = 0;
    // Gates count, so only messages that arrive inside the measurement window are tallied.
    bool m_measuring = false;
    uint64_t m_ticks = 0;
    uint64_t m_batches = 0;
    uint64_t m_bytes = 0;
};

// Spawns the service on port 0 in a fresh temporary folder, then reads its stdout until both an
// origin= line and a cert= line have appeared. It returns false if the folder can't be made, the
// spawn fails, or stdout ends first.
bool LoadCheck::start_service() {
    GErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("qv-bench-service-XXXXXX", error.out()));
    if (!dir) return false;
    m_data_dir = dir.get();
    std::vector<std::string> args = {m_settings.service,
                                     "--port",
                                     "0",
                                     "--data",
                                     m_data_dir,
                                     "--tick-interval-ms",
                                     std::to_string(m_settings.tick_interval_ms)};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &m_pid,
                                  nullptr, &m_out, nullptr, error.out())) {
        std::fprintf(stderr, "bench service: cannot start %s: %s\n", m_settings.service.c_str(), error.message());
        return false;
    }
    // Recorded right after the spawn, so hard_deadline can also stop a service that is still
    // starting.
    g_started_service = m_pid;
    std::string pending;
    char buffer[512];
    // Lines can arrive split across reads. `pending` keeps any partial line until its newline
    // arrives.
    while (m_origin.empty() || m_certificate.empty()) {
        const ssize_t n = read(m_out, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.starts_with("origin=")) m_origin = line.substr(7);
            if (line.starts_with("cert=")) m_certificate = line.substr(5);
        }
    }
    // Keep draining the service's console so it never blocks on a full pipe.
    GIOChannel* channel = g_io_channel_unix_new(m_out);
    // The watch only runs while the main context iterates. It removes itself on end of file or on
    // a read error.
    g_io_add_watch(
        channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        [](GIOChannel* source, GIOCondition, gpointer) {
            char sink[4096];
            return read(g_io_channel_unix_get_fd(source), sink, sizeof sink) > 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        nullptr);
    // The watch holds its own reference to the channel, so dropping this one is enough.
    g_io_channel_unref(channel);
    return true;
}

// Sends SIGTERM, then blocks until the service exits, reaping it because it was spawned with
// DO_NOT_REAP_CHILD. After that it deletes the files the service is known to write. If any other
// file is left, g_rmdir fails and the folder stays.
void LoadCheck::stop_service() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        g_spawn_close_pid(m_pid);
        m_pid = 0;
        g_started_service = 0;
    }
    if (m_out >= 0) close(m_out);
    if (!m_data_dir.empty()) {
        for (const char* name :
             {"cert.pem", "key.pem", "mailbox.txt", "service.db", "service.db-wal", "service.db-shm"}) {
            g_unlink((m_data_dir + "/" + name).c_str());
        }
        g_rmdir(m_data_dir.c_str());
    }
}

// Trusts only the certificate file the service announced, both for the session and as the TLS
// backend default. It then fetches /api/symbols synchronously and keeps the symbol of each item
// whose "active" is true. It returns false if the TLS database fails, the request fails, the body
// is not JSON, "items" is missing, or no symbol is active.
bool LoadCheck::load_symbols() {
    GErrorPtr error;
    GObjectPtr<GTlsDatabase> pinned =
        GObjectPtr<GTlsDatabase>::adopt(g_tls_file_database_new(m_certificate.c_str(), error.out()));
    if (!pinned) return false;
    // glib-networking otherwise re-reads the system trust store for every new client
    // connection, which would dominate the connect phase of this check.
    g_tls_backend_set_default_database(g_tls_backend_get_default(), pinned.get());
    m_session = GObjectPtr<SoupSession>::adopt(
        soup_session_new_with_options("tls-database", pinned.get(), "max-conns", 4 * m_settings.clients,
                                      "max-conns-per-host", 4 * m_settings.clients, "timeout", 30, nullptr));
    GObjectPtr<SoupMessage> message =
        GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", (m_origin + "/api/symbols").c_str()));
    GBytesPtr body(soup_session_send_and_read(m_session.get(), message.get(), nullptr, error.out()));
    if (!body) {
        std::fprintf(stderr, "bench service: /api/symbols failed: %s\n", error.message());
        return false;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body.get(), &size));
    // Parses with exceptions off. A malformed body becomes a discarded value instead of throwing.
    const json answer = json::parse(data, data + size, nullptr, false);
    if (answer.is_discarded() || !answer.contains("items")) return false;
    for (const json& item : answer["items"]) {
        if (item.value("active", false)) m_symbols.push_back(item["symbol"]);
    }
    return !m_symbols.empty();
}

// A client that fails to connect keeps a null connection and is left out of m_connected. That also
// leaves it out of the scheduled rate in run.
void LoadCheck::on_connected(GObject* source, GAsyncResult* result, gpointer data) {
    auto* client = static_cast<Client*>(data);
    LoadCheck* check = client->check;
    --check->m_pending;
    GErrorPtr error;
    SoupWebsocketConnection* connection =
        soup_session_websocket_connect_finish(SOUP_SESSION(source), result, error.out());
    if (!connection) {
        std::fprintf(stderr, "bench service: client %d failed: %s\n", client->index, error.message());
        return;
    }
    client->connection = GObjectPtr<SoupWebsocketConnection>::adopt(connection);
    // The handler receives the LoadCheck, not the Client, because counting is shared across all
    // clients.
    client->handler = g_signal_connect(connection, "message", G_CALLBACK(&LoadCheck::on_message), check);
    ++check->m_connected;
    // Overlapping windows over the catalogue, so that the whole market is in play.
    json symbols = json::array();
    const size_t n = check->m_symbols.size();
    // Client i takes `symbols` consecutive catalogue entries starting at i×7, wrapping around. For
    // example, with 50 symbols and 20 each, client 3 gets indices 21–40 and client 7 gets 49, then
    // 0–18. If `symbols` is larger than the catalogue, entries repeat within one subscription.
    for (int k = 0; k < check->m_settings.symbols; ++k) {
        symbols.push_back(check->m_symbols[(static_cast<size_t>(client->index) * 7 + static_cast<size_t>(k)) % n]);
    }
    const json subscription{{"symbols", symbols}, {"klines", json::array()}};
    soup_websocket_connection_send_text(connection, subscription.dump().c_str());
}

// Only text frames are counted; binary frames are ignored.
void LoadCheck::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    if (type == SOUP_WEBSOCKET_DATA_TEXT) static_cast<LoadCheck*>(data)->count(message);
}

// Only text that starts with '[' counts as a batch. Each occurrence of "symbol" counts as one
// tick. For example, [{"symbol":"A",…},{"symbol":"B",…}] adds 2 ticks, 1 batch and its byte size.
void LoadCheck::count(GBytes* message) {
    if (!m_measuring) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(message, &size));
    if (size == 0 || data[0] != '[') return;
    // A batch is an array of flat records: count them by their "symbol" members rather than
    // parsing, so the client's own cost stays small beside the server's.
    uint64_t records = 0;
    const std::string_view text(data, size);
    // Each search resumes just past the 8 characters of the previous match, so no match is counted
    // twice.
    for (size_t at = text.find("\"symbol\""); at != std::string_view::npos; at = text.find("\"symbol\"", at + 8))
        ++records;
    m_ticks += records;
    ++m_batches;
    m_bytes += size;
}

void LoadCheck::connect_all() {
    const std::string url = "wss" + m_origin.substr(5) + "/api/v1/ws/ticks";
    for (int i = 0; i < m_settings.clients; ++i) {
        auto client = std::make_unique<Client>();
        client->check = this;
        client->index = i;
        GObjectPtr<SoupMessage> message = GObjectPtr<SoupMessage>::adopt(soup_message_new("GET", url.c_str()));
        soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Origin", m_origin.c_str());
        ++m_pending;
        soup_session_websocket_connect_async(m_session.get(), message.get(), nullptr, nullptr, G_PRIORITY_DEFAULT,
                                             nullptr, &LoadCheck::on_connected, client.get());
        m_clients.push_back(std::move(client));
    }
}

// Blocks on the default context with a 100 ms timeout source, so done() and the deadline are
// rechecked at least every 100 ms even when nothing else happens. A `done` that always returns
// false makes this a sleep that still dispatches callbacks.
void LoadCheck::wait_until(const std::function<bool()>& done, int64_t deadline_us) {
    while (!done() && g_get_monotonic_time() < deadline_us) {
        GSource* wake = g_timeout_source_new(100);
        g_source_set_callback(
            wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(wake, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        g_source_destroy(wake);
        g_source_unref(wake);
    }
}

int LoadCheck::run() {
    // If either step fails, it prints "not measured", removes whatever was started and returns 1.
    if (!start_service() || !load_symbols()) {
        std::printf("bench service/tick-delivery: not measured (the service did not start)\n");
        stop_service();
        return 1;
    }
    const int64_t connect_start = g_get_monotonic_time();
    const ServerUsage before_connect = read_usage(m_pid);
    const double client_before_connect = own_cpu_seconds();
    connect_all();
    // Clients still pending after 30 s simply stay unconnected.
    wait_until([this] { return m_pending == 0; }, connect_start + 30 * G_USEC_PER_SEC);
    const double connect_seconds = static_cast<double>(g_get_monotonic_time() - connect_start) / 1e6;
    const double connect_server_cpu = read_usage(m_pid).cpu_seconds - before_connect.cpu_seconds;
    const double connect_client_cpu = own_cpu_seconds() - client_before_connect;
    // Let every client's first (immediate) batch pass before the window opens.
    wait_until([] { return false; }, g_get_monotonic_time() + G_USEC_PER_SEC);

    const ServerUsage before = read_usage(m_pid);
    const double client_before = own_cpu_seconds();
    const int64_t start = g_get_monotonic_time();
    m_measuring = true;
    wait_until([] { return false; }, start + int64_t{m_settings.seconds} * G_USEC_PER_SEC);
    m_measuring = false;
    const double elapsed = static_cast<double>(g_get_monotonic_time() - start) / 1e6;
    const ServerUsage after = read_usage(m_pid);
    const double client_cpu = own_cpu_seconds() - client_before;

    const double rate = static_cast<double>(m_ticks) / elapsed;
    // Scheduled ticks per second are connected clients × symbols × batches per second. For
    // example, 200 × 20 × (1000 / 250) = 16,000. Delivering 15,500 then gives a ratio of 0.969.
    const double scheduled =
        static_cast<double>(m_connected) * m_settings.symbols * (1000.0 / m_settings.tick_interval_ms);
    // Percent of one core. For example, 15 s of CPU over a 30 s window is 50 %.
    const double server_cpu = (after.cpu_seconds - before.cpu_seconds) / elapsed * 100;
    std::printf("bench service/tick-delivery: ratio %.3f target >= 0.95\n", scheduled > 0 ? rate / scheduled : 0.0);
    std::printf(
        "  delivered %.0f ticks/s of %.0f scheduled (%d of %d clients connected, %d symbols each, "
        "batch every %d ms, %.1f s)\n",
        rate, scheduled, m_connected, m_settings.clients, m_settings.symbols, m_settings.tick_interval_ms, elapsed);
    std::printf("  %d connections opened in %.2f s (server CPU %.2f s, client CPU %.2f s)\n", m_connected,
                connect_seconds, connect_server_cpu, connect_client_cpu);
    std::printf("bench service/ticks-per-second: %.0f\n", rate);
    std::printf("  %.0f batches/s, %.2f MB/s of WebSocket text\n", static_cast<double>(m_batches) / elapsed,
                static_cast<double>(m_bytes) / elapsed / 1e6);
    std::printf("bench service/server-cpu: %.1f %% of one core\n", server_cpu);
    std::printf("bench service/server-rss: %.1f MiB (peak %.1f MiB)\n", static_cast<double>(after.rss_kib) / 1024,
                static_cast<double>(after.peak_rss_kib) / 1024);
    std::printf("bench service/client-cpu: %.1f %% of one core (this load generator, same machine)\n",
                client_cpu / elapsed * 100);

    for (auto& client : m_clients) {
        if (client->connection) {
            // Disconnects the handler before closing, so no later message reaches count.
            g_signal_handler_disconnect(client->connection.get(), client->handler);
            soup_websocket_connection_close(client->connection.get(), SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
        }
    }
    // Half a second of iterations lets the close handshakes proceed before the clients and their
    // connections are freed.
    wait_until([] { return false; }, g_get_monotonic_time() + G_USEC_PER_SEC / 2);
    m_clients.clear();
    stop_service();
    return 0;
}

// Sends SIGTERM to the service if one is running. _exit then ends the process immediately, without
// destructors or stop_service.
gboolean hard_deadline(gpointer) {
    std::fprintf(stderr, "bench service: hard deadline passed, giving up\n");
    if (g_started_service > 0) kill(g_started_service, SIGTERM);
    _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // The environment variable replaces the default. A later --service option replaces both,
    // because it is parsed afterwards.
    if (const char* path = g_getenv("QV_DEMO_SERVICE")) settings.service = path;
    // Options are read in name–value pairs. An unknown name prints the usage and exits with 2, and
    // a trailing unpaired argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--service")
            settings.service = value;
        else if (name == "--clients")
            settings.clients = std::max(1, std::stoi(value));
        else if (name == "--symbols")
            settings.symbols = std::max(1, std::stoi(value));
        else if (name == "--seconds")
            settings.seconds = std::clamp(std::stoi(value), 1, 600);
        else {
            std::fprintf(stderr,
                         "usage: qv-bench-service [--service PATH] [--clients N] [--symbols N] [--seconds N]\n");
            return 2;
        }
    }
    // Bounded whatever happens: connecting, measuring and stopping must fit in this.
    g_timeout_add_seconds(static_cast<guint>(settings.seconds + 90), hard_deadline, nullptr);
    LoadCheck check(settings);
    return check.run();
}
