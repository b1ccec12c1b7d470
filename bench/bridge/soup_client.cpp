// The bridge benchmark's reference figures: a plain libsoup client (the same TLS pinning, no web
// view) doing the same work. Usage: bridge_soup_client SMALL_URL STREAM_URL CERT_PEM COUNT
// Prints "latency_ms <ms per request>" and "throughput_mbps <MB/s>".
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Sends one GET synchronously and reads the whole body through a 64 KiB buffer. It adds the count
// to `bytes` rather than replacing it. It returns true only if the response stream opened and the
// last read returned 0, which is end of stream. A read that returns -1 gives false, but the bytes
// read before it stay counted.
bool get(SoupSession* session, const char* url, std::size_t& bytes) {
    SoupMessage* message = soup_message_new("GET", url);
    GError* error = nullptr;
    GInputStream* stream = soup_session_send(session, message, nullptr, &error);
    bool ok = stream != nullptr;
    if (stream) {
        // One buffer is shared by every call. Its contents are never looked at; only the read
        // counts matter.
        static char buffer[65536];
        while (true) {
            const gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            bytes += static_cast<std::size_t>(got);
        }
        g_object_unref(stream);
    }
    // The error can come from either the send or a read, and it is printed once here.
    if (error) std::fprintf(stderr, "soup client: %s\n", error->message);
    g_clear_error(&error);
    g_object_unref(message);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s SMALL_URL STREAM_URL CERT_PEM COUNT\n", argv[0]);
        return 2;
    }
    GError* error = nullptr;
    GTlsDatabase* database = g_tls_file_database_new(argv[3], &error);
    if (!database) {
        std::fprintf(stderr, "soup client: %s\n", error->message);
        return 1;
    }
    SoupSession* session = soup_session_new_with_options("tls-database", database, nullptr);
    const int count = std::atoi(argv[4]);
    std::size_t bytes = 0;
    for (int i = 0; i < 20; ++i) get(session, argv[1], bytes);  // warm-up, keeps the connection
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!get(session, argv[1], bytes)) return 1;
    // Averages the wall time of the timed loop only. For example, 500 ms over 1,000 requests gives
    // 0.5000.
    const double latency =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / count;
    // Discards the bytes counted by the warm-up and the small requests, so the throughput covers
    // only the stream body.
    bytes = 0;
    start = std::chrono::steady_clock::now();
    if (!get(session, argv[2], bytes)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Throughput is in decimal megabytes per second. For example, 250,000,000 bytes in 2 s prints
    // 125.0.
    std::printf("latency_ms %.4f\nthroughput_mbps %.1f\nbytes %zu\n", latency, bytes / seconds / 1e6, bytes);
    g_object_unref(session);
    g_object_unref(database);
    return 0;
}
