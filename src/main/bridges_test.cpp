// The HTTP and WebSocket bridges against a local libsoup HTTPS/WSS server with its own certificate.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge_scope.h"
#include "http_bridge.h"
#include "testing/hostile_websocket.h"
#include "tls_trust.h"
#include "ws_bridge.h"

namespace qv {
namespace {

// ---- the main loop ---------------------------------------------------------------------------

// Raises `flag` from the default main context once `after` has passed; answers the timer's id.
guint raise_after(std::chrono::milliseconds after, bool* flag) {
    // The callback gets `flag` as its only data, so `flag` must stay alive until the timer fires
    // or is removed with the returned id.
    return g_timeout_add(
        static_cast<guint>(after.count()),
        [](gpointer raised) {
            *static_cast<bool*>(raised) = true;
            // Returning G_SOURCE_REMOVE makes the timer fire once, after which GLib destroys the
            // source and its id no longer names anything.
            return G_SOURCE_REMOVE;
        },
        flag);
}

// Iterates the default main context until `done` holds; false when `limit` passed first (the test
// then fails instead of hanging).
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // `expired` lives on this stack frame, so the timer has to be gone before the function
    // returns, or a late firing would write into a dead frame.
    bool expired = false;
    // Blocking iterations only wake for events, and the timer is one of them, so the loop below
    // cannot sleep past `limit` even when nothing else happens.
    const guint timer = raise_after(limit, &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // Once the timer has fired, its source is already destroyed, so removing it again would name a
    // stale id; it is removed only while still pending.
    if (!expired) g_source_remove(timer);
    // Evaluated again rather than answering `!expired`, so a condition that became true in the
    // same iteration in which the timer fired still counts as success.
    return done();
}

// Iterates until `value` has not changed for `quiet`: used only where the thing to see is that
// something stops (a stalled producer), which no event announces.
template <typename T>
void run_until_quiet(const T& value, std::chrono::milliseconds quiet) {
    // Each pass snapshots the value, runs the loop for `quiet` and returns only if nothing
    // changed; for example, `produced` going from 1.0 to 1.2 MiB during 300 ms starts another
    // pass, and an unchanged value after the next 300 ms ends it. There is no overall limit: a
    // value that never settles keeps this running.
    while (true) {
        const T before = value;
        bool elapsed = false;
        // The id is not kept because the inner loop runs until this timer has fired, by which
        // point GLib has already destroyed the source.
        raise_after(quiet, &elapsed);
        while (!elapsed) g_main_context_iteration(nullptr, TRUE);
        if (value == before) return;
    }
}

// ---- certificates ----------------------------------------------------------------------------

struct TempDir {
    // The directory is created fresh under the system temporary directory; on failure `path` stays
    // empty, which SetUp asserts against before anything is written.
    TempDir() {
        GError* error = nullptr;
        gchar* made = g_dir_make_tmp("qv-bridges-XXXXXX", &error);
        path = made ? made : "";
        g_free(made);
        g_clear_error(&error);
    }
    // Removes the entries one level deep, which is all that make_certificate writes, and then the
    // directory itself.
    ~TempDir() {
        if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const char* name = g_dir_read_name(dir)) std::remove((path + "/" + name).c_str());
            g_dir_close(dir);
        }
        // On POSIX, std::remove on an empty directory removes it, so this succeeds only after the
        // loop above has emptied it.
        std::remove(path.c_str());
    }
    std::string path;
};

// Paths of a PEM certificate and its private key, as g_tls_certificate_new_from_files and
// make_service_trust take them.
struct CertFiles {
    std::string cert;
    std::string key;
};

// The kind of certificate the demo service makes: EC P-256, CA:FALSE, for localhost and 127.0.0.1.
CertFiles make_certificate(const std::string& dir, const std::string& name) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    // X.509 versions are counted from zero, so 2 means version 3, the one that may carry the
    // extensions added below.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 16 random bytes a positive 127-bit number, so the DER serial
    // needs no sign padding.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    // Backdated by an hour so that small clock differences do not make the certificate not yet
    // valid; it expires a week after creation.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()), -1,
                               -1, 0);
    // Self-signed: issuer and subject are the same name, and the certificate is signed further
    // down with its own key.
    X509_set_issuer_name(cert, subject);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Both issuer and subject are this certificate, which is what the extension code uses when an
    // extension refers to the issuer.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    const std::pair<int, const char*> extensions[] = {
        {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
    };
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // X509_add_ext stores its own copy, so the extension made here is freed right after it is
        // added.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes last because any field changed after the signature would invalidate it.
    X509_sign(cert, key, EVP_sha256());

    // Both files are named after `name`, so different certificates can share one directory without
    // overwriting each other.
    CertFiles files{dir + "/" + name + ".pem", dir + "/" + name + ".key"};
    FILE* out = std::fopen(files.cert.c_str(), "w");
    PEM_write_X509(out, cert);
    std::fclose(out);
    out = std::fopen(files.key.c_str(), "w");
    // The key is written without a cipher, so it can be loaded from the file without a passphrase.
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

// ---- the test service ------------------------------------------------------------------------

struct StreamState {
    // A reference to the message held on the server's behalf, taken in start_stream; every
    // producer reads and unpauses it.
    GObjectPtr<SoupServerMessage> message;
    std::vector<std::string> lines;
    // Index of the next line in `lines` to send; equal to `lines.size()` once the body has been
    // completed.
    std::size_t sent = 0;
    std::size_t produced = 0;  // bytes appended (the big stream)
    // Byte count at which the big stream completes its body; 0 for the line-based streams, which
    // never read it.
    std::size_t limit = 0;
    // Set by the message's "finished" signal, whether the body completed or the client went away;
    // producers check it before touching the message.
    bool finished = false;
};

// An HTTPS libsoup server on a kernel-chosen loopback port that serves the endpoints the bridges
// are tested against. It records traffic counters for the assertions. Streaming answers are kept
// as StreamState entries, which the test drives by hand with release_next and poke.
class TestService {
public:
    explicit TestService(const CertFiles& files) {
        GError* error = nullptr;
        // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used inside a
        // constructor; a failure is reported and the constructor carries on.
        auto certificate = GObjectPtr<GTlsCertificate>::adopt(
            g_tls_certificate_new_from_files(files.cert.c_str(), files.key.c_str(), &error));
        EXPECT_TRUE(certificate) << (error ? error->message : "");
        g_clear_error(&error);
        m_server = GObjectPtr<SoupServer>::adopt(soup_server_new("tls-certificate", certificate.get(), nullptr));
        // Counts every request the server starts to read, including ones that no handler answers;
        // the scope tests rely on it staying 0.
        g_signal_connect(m_server.get(), "request-started",
                         G_CALLBACK(+[](SoupServer*, SoupServerMessage*, gpointer self) {
                             static_cast<TestService*>(self)->requests += 1;
                         }),
                         this);
        soup_server_add_handler(m_server.get(), "/api/echo", &TestService::echo, this, nullptr);
        // "/admin" answers like the echo, so an out-of-scope request that got through would be
        // visible in `echoes` and `requests`.
        soup_server_add_handler(m_server.get(), "/admin", &TestService::echo, this, nullptr);
        soup_server_add_handler(m_server.get(), "/api/redirect", &TestService::redirect, this, nullptr);
        soup_server_add_handler(m_server.get(), "/api/stream", &TestService::stream, this, nullptr);
        soup_server_add_handler(m_server.get(), "/api/endless", &TestService::endless, this, nullptr);
        soup_server_add_handler(m_server.get(), "/api/big", &TestService::big, this, nullptr);
        soup_server_add_handler(m_server.get(), "/api/silent", &TestService::silent, this, nullptr);

        // Port 0 lets the kernel pick a free port; the real one is read back from the server's
        // URIs just below.
        auto address = GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
        EXPECT_TRUE(soup_server_listen(m_server.get(), address.get(), SOUP_SERVER_LISTEN_HTTPS, &error))
            << (error ? error->message : "");
        g_clear_error(&error);
        GSList* uris = soup_server_get_uris(m_server.get());
        // A single address is listened on, so the first URI carries the port.
        port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        origin = "https://127.0.0.1:" + std::to_string(port);
        // Assumes the origin built above parses; .value() on a failed parse would not give a
        // usable test service.
        service = parse_service_origin(origin).value();

        // Only the service's own origin may open the tick socket.
        soup_server_add_websocket_handler(m_server.get(), "/api/v1/ws/ticks", origin.c_str(), nullptr,
                                          &TestService::socket, this, nullptr);
    }

    // Disconnects every handler whose data is a StreamState or this service before those objects
    // go away, so no signal delivered during teardown reaches freed memory; the server's
    // connections are dropped last.
    ~TestService() {
        for (auto& stream : m_streams)
            if (stream->message) g_signal_handlers_disconnect_by_data(stream->message.get(), stream.get());
        for (auto& socket : m_sockets) g_signal_handlers_disconnect_by_data(socket.get(), this);
        soup_server_disconnect(m_server.get());
    }

    // Sends the next line of the most recent "/api/stream" answer (the last one completes it).
    void release_next() {
        // Acts on the most recently started stream and needs at least one to exist; it is called
        // after a "/api/stream" or "/api/endless" handler has run.
        StreamState& state = *m_streams.back();
        // Nothing is written after the last line or once the message has finished, since unpausing
        // a finished message is an error.
        if (state.finished || state.sent >= state.lines.size()) return;
        SoupMessageBody* body = soup_server_message_get_response_body(state.message.get());
        const std::string& line = state.lines[state.sent++];
        soup_message_body_append(body, SOUP_MEMORY_COPY, line.data(), line.size());
        // Completing writes the terminating zero-length chunk, which is what the client reads as
        // the end of the body.
        if (state.sent == state.lines.size()) soup_message_body_complete(body);
        // After writing everything it had, the message waits; unpausing lets libsoup write the
        // chunk that was just appended.
        soup_server_message_unpause(state.message.get());
    }

    // A paused answer does not read its connection, so it notices that the client went away only
    // when it writes again: write a little more to every answer still open.
    // Finished answers are forgotten here (only counted), or this server's own bookkeeping would look
    // like the client's leak.
    bool poke() {
        // Every write is followed by an unpause, so a client that has gone away shows up as a
        // failed write, and then as the "finished" flag.
        for (auto& state : m_streams) {
            if (state->finished) continue;
            // A static literal lives as long as the program, which lets SOUP_MEMORY_STATIC skip a
            // copy; `sizeof more - 1` leaves out the terminating NUL.
            static const char more[] = "{\"poke\":true}\n";
            soup_message_body_append(soup_server_message_get_response_body(state->message.get()), SOUP_MEMORY_STATIC,
                                     more, sizeof more - 1);
            soup_server_message_unpause(state->message.get());
        }
        // Each finished entry's "finished" handler is disconnected before its unique_ptr frees the
        // state, and the entry is then counted in `m_forgotten_streams`.
        std::erase_if(m_streams, [this](const std::unique_ptr<StreamState>& state) {
            if (!state->finished) return false;
            g_signal_handlers_disconnect_by_data(state->message.get(), state.get());
            ++m_forgotten_streams;
            return true;
        });
        // Always true, so that `service->poke() && …` inside a run_until predicate pokes on every
        // check without changing the outcome.
        return true;
    }

    const StreamState& last_stream() const { return *m_streams.back(); }
    // Erased states were all finished when they were dropped, so the total is the forgotten count
    // plus the finished states still held.
    std::size_t streams_finished() const {
        return m_forgotten_streams + static_cast<std::size_t>(std::count_if(m_streams.begin(), m_streams.end(),
                                                                            [](const auto& s) { return s->finished; }));
    }
    // A state is removed only after it has finished, so forgotten plus held is the number of
    // streaming answers ever begun.
    std::size_t streams_started() const { return m_forgotten_streams + m_streams.size(); }

    std::string origin;
    ServiceOrigin service;
    int port = 0;
    int requests = 0;
    int echoes = 0;
    std::vector<int> echo_client_ports;  // the client's port per echo: equal ports = one connection
    std::string socket_origin;           // the Origin header of the last socket handshake
    // The lines "/api/stream" sends, one per release_next; a test can change them before making
    // its request.
    std::vector<std::string> stream_lines = {"{\"n\":1}\n", "{\"n\":2}\n", "{\"n\":3}\n"};
    // 64 MiB, or 1024 chunks of 64 KiB from produce.
    std::size_t big_limit = 64 * 1024 * 1024;

private:
    // Answers with JSON listing the method, path, selected request headers and body. A header that
    // is absent becomes null rather than "", so tests can tell a header that was dropped from one
    // that was sent empty.
    static void echo(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        auto* self = static_cast<TestService*>(data);
        self->echoes += 1;
        GSocketAddress* peer = soup_server_message_get_remote_address(message);
        // Recorded per echo so that tests can compare client ports; 0 stands in when libsoup gives
        // no remote address.
        self->echo_client_ports.push_back(peer ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(peer)) : 0);
        SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
        const auto header = [&](const char* name) {
            // soup_message_headers_get_list joins repeated headers with commas, so a header that
            // was sent twice would show up as one combined value.
            const char* value = soup_message_headers_get_list(headers, name);
            return value ? Json(value) : Json(nullptr);
        };
        // Flattening joins the whole request body; `size` keeps its real length, and a missing
        // data pointer is read as empty.
        GBytes* flat = soup_message_body_flatten(soup_server_message_get_request_body(message));
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(flat, &size));
        const Json answer{{"method", soup_server_message_get_method(message)},
                          {"path", g_uri_get_path(soup_server_message_get_uri(message))},
                          {"origin", header("Origin")},
                          {"userAgent", header("User-Agent")},
                          {"test", header("X-Test")},
                          {"authorization", header("Authorization")},
                          {"contentType", header("Content-Type")},
                          {"body", std::string(bytes ? bytes : "", size)}};
        g_bytes_unref(flat);
        const std::string text = answer.dump();
        soup_server_message_set_status(message, 200, nullptr);
        // SOUP_MEMORY_COPY because `text` is a local string destroyed when the handler returns.
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
    }

    // Answers 302 pointing at the echo; a bridge that followed it would raise `echoes`, which the
    // redirect test checks stays 0.
    static void redirect(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
        soup_server_message_set_status(message, 302, nullptr);
        soup_message_headers_append(soup_server_message_get_response_headers(message), "Location", "/api/echo");
        // An empty body with a length, so that the connection can be kept.
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, "", 0);
    }

    // Sets up a chunked, streaming answer and registers it in `m_streams`. Turning off
    // accumulation lets libsoup drop each chunk after writing it instead of keeping the whole
    // body, which matters for the 64 MiB stream.
    StreamState& start_stream(SoupServerMessage* message, const char* content_type) {
        auto state = std::make_unique<StreamState>();
        // Borrowed, so the state holds its own reference to the message while libsoup keeps its
        // own.
        state->message = GObjectPtr<SoupServerMessage>::borrow(message);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        soup_message_headers_set_content_type(headers, content_type, nullptr);
        soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
        soup_server_message_set_status(message, 200, nullptr);
        // Producers stop here: unpausing a finished message is an error.
        g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer data) {
                             static_cast<StreamState*>(data)->finished = true;
                         }),
                         state.get());
        m_streams.push_back(std::move(state));
        return *m_streams.back();
    }

    // Copies the current `stream_lines` and sends the first line at once; the rest wait for the
    // test to call release_next.
    static void stream(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        auto* self = static_cast<TestService*>(data);
        StreamState& state = self->start_stream(message, "application/x-ndjson");
        state.lines = self->stream_lines;
        self->release_next();
    }

    // The second line is never released, since no test calls release_next for this stream; the
    // answer stays open until the client ends it.
    static void endless(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        auto* self = static_cast<TestService*>(data);
        StreamState& state = self->start_stream(message, "application/x-ndjson");
        state.lines = {"{\"n\":1}\n", "never sent\n"};
        self->release_next();
    }

    // As fast as the connection takes it: one 64 KiB chunk after the other, up to the limit.
    static void big(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        // Each time libsoup has written a chunk, "wrote-chunk" calls produce for the next one, so
        // production is paced by how fast the socket drains; with the default limit that is 1024
        // appends.
        auto* self = static_cast<TestService*>(data);
        StreamState& state = self->start_stream(message, "application/octet-stream");
        state.limit = self->big_limit;
        g_signal_connect(
            message, "wrote-chunk",
            G_CALLBACK(+[](SoupServerMessage*, gpointer data) { produce(*static_cast<StreamState*>(data)); }), &state);
        // The first chunk is appended here; the signal drives every later one.
        produce(state);
    }

    // Appends one chunk, unless the message has finished or the limit was already reached, so
    // "wrote-chunk" calls after completion do nothing.
    static void produce(StreamState& state) {
        if (state.finished) return;
        SoupMessageBody* body = soup_server_message_get_response_body(state.message.get());
        if (state.produced >= state.limit) return;
        // One static 64 KiB buffer shared by every big stream; it lives to program exit, which
        // SOUP_MEMORY_STATIC requires.
        static const std::string chunk(64 * 1024, 'x');
        soup_message_body_append(body, SOUP_MEMORY_STATIC, chunk.data(), chunk.size());
        state.produced += chunk.size();
        // The append that reaches the limit also completes the body, so the client receives
        // exactly `limit` bytes when it is a multiple of 64 KiB.
        if (state.produced >= state.limit) soup_message_body_complete(body);
        soup_server_message_unpause(state.message.get());
    }

    // Registers a stream state only so that its "finished" flag shows when the client gives up; no
    // status, header or body is ever written.
    static void silent(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        auto* self = static_cast<TestService*>(data);
        StreamState& state = self->start_stream(message, "application/json");
        (void)state;
        soup_server_message_pause(message);  // never answers, not even the headers
    }

    // Records the handshake's Origin and keeps the connection alive. Text frames get "echo:" plus
    // their text back, except "close-me", which closes with code 4001 and reason "bye". Frames of
    // other types are ignored.
    static void socket(SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* connection,
                       gpointer data) {
        auto* self = static_cast<TestService*>(data);
        const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
        self->socket_origin = origin ? origin : "";
        // libsoup drops its own reference when this callback returns.
        self->m_sockets.push_back(GObjectPtr<SoupWebsocketConnection>::borrow(connection));
        g_signal_connect(connection, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection* socket, gint type, GBytes* bytes, gpointer) {
                             gsize size = 0;
                             const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                             const std::string received(text ? text : "", size);
                             if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
                             if (received == "close-me")
                                 soup_websocket_connection_close(socket, 4001, "bye");
                             else
                                 soup_websocket_connection_send_text(socket, ("echo:" + received).c_str());
                         }),
                         self);
    }

    // Declared first, so it is destroyed after the streams and sockets below; the destructor
    // disconnects the server before any member is destroyed.
    GObjectPtr<SoupServer> m_server;
    // unique_ptr keeps each state at a fixed address, which the signal handlers hold as their
    // data.
    std::vector<std::unique_ptr<StreamState>> m_streams;
    // Number of finished states erased by poke; the stream counters add it back.
    std::size_t m_forgotten_streams = 0;
    // The service's own references to accepted sockets; without them a connection would be freed
    // when the handshake callback returns.
    std::vector<GObjectPtr<SoupWebsocketConnection>> m_sockets;
};

// ---- a reader of bridge answers --------------------------------------------------------------

struct Answer {
    // Set when the bridge's callback has run; at that point either `response` holds the answer or
    // `error` holds the failure message.
    bool done = false;
    std::optional<HttpResponse> response;
    std::string error;
};

// The callback holds a shared_ptr to the Answer, so the result is kept even if the caller has
// already dropped its own pointer.
std::shared_ptr<Answer> send(HttpBridge& bridge, HttpRequest request) {
    auto answer = std::make_shared<Answer>();
    bridge.send(std::move(request), [answer](Result<HttpResponse> result) {
        answer->done = true;
        if (result)
            answer->response = std::move(result.value());
        else
            answer->error = result.error().message;
    });
    return answer;
}

// The default id "r1" matches the fixture's `current_id` and the tests' cancel("r1") and
// grant("r1") calls.
HttpRequest get(const std::string& url, const std::string& id = "r1") {
    HttpRequest request;
    request.id = id;
    request.url = url;
    return request;
}

// `done` with empty `data` and empty `error` is the end of the body; a non-empty `error` is a
// failed read.
struct Read {
    bool done = false;
    std::string data;  // empty with `done`: the end of the body
    std::string error;
};

// Starts one read of the body; the result arrives through the main loop.
std::shared_ptr<Read> read_chunk(GInputStream* body, GCancellable* cancellable = nullptr, gsize size = 65536) {
    // The heap-held shared_ptr travels through the gpointer, and the callback adopts it into a
    // unique_ptr, so it is freed exactly once and the Read outlives any caller that stopped
    // waiting.
    auto read = std::make_shared<Read>();
    auto* holder = new std::shared_ptr<Read>(read);
    g_input_stream_read_bytes_async(
        body, size, G_PRIORITY_DEFAULT, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::shared_ptr<Read>> holder(static_cast<std::shared_ptr<Read>*>(data));
            GError* error = nullptr;
            GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
            Read& read = **holder;
            // Set for success and failure alike, so run_until can wait on it either way.
            read.done = true;
            if (bytes) {
                gsize size = 0;
                const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                read.data.assign(chunk ? chunk : "", size);
                g_bytes_unref(bytes);
            } else {
                // "?" keeps `error` non-empty on a failure that came without a GError, so callers
                // can still tell it from the end of the body.
                read.error = error ? error->message : "?";
                g_clear_error(&error);
            }
        },
        holder);
    return read;
}

// Case-insensitive, returning the first match, and an empty string when the header is absent.
std::string header(const HttpResponse& response, const char* name) {
    for (const auto& [key, value] : response.head.headers)
        if (g_ascii_strcasecmp(key.c_str(), name) == 0) return value;
    return {};
}

// GLib before 2.76 keeps freed GSlice blocks in caches of its own, which malloc counts as handed out
// (3.6 KiB per request once seen here): a measurement of what requests leave behind needs slices to
// come from malloc, which GLib reads from the environment at start (the test runners set it).
bool slices_come_from_malloc() {
#if GLIB_CHECK_VERSION(2, 76, 0)
    return true;
#else
    // Only the "always-malloc" setting in G_SLICE routes slices through malloc before GLib 2.76.
    const char* config = g_getenv("G_SLICE");
    return config && std::string(config).find("always-malloc") != std::string::npos;
#endif
}

// Bytes the allocator has handed out and not had back (resident size would also count freed memory
// that the allocator keeps for reuse).
std::size_t allocated_bytes() {
    // In glibc, `uordblks` counts bytes in use from the main heap and `hblkhd` counts bytes in
    // mmap'd blocks, so their sum is everything currently handed out.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The count includes "." and "..", and the descriptor opendir itself holds; that constant offset
// cancels out when counts are compared with a baseline.
std::size_t open_descriptors() {
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

// ---- fixture ---------------------------------------------------------------------------------

class Bridges : public ::testing::Test {
protected:
    // Order matters: the certificate must exist before the service loads it and before the trust
    // database is built from it, and trust is installed before the bridge makes its first
    // connection.
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        pinned = make_certificate(dir.path, "service");
        service = std::make_unique<TestService>(pinned);
        // A trust database built from the pinned certificate alone; the impostor test relies on
        // any other certificate being refused.
        auto database = make_service_trust(pinned.cert);
        ASSERT_TRUE(database) << database.error().message;
        trust = std::move(database.value());
        // As the host does at start; the test service's TLS connections would otherwise re-read the
        // system store for every connection.
        install_default_trust(trust.get());
        HttpBridgeOptions options;
        // 1 MiB of credit per response, which the flow-control test expects to find in
        // `response.window`.
        options.window_bytes = 1024 * 1024;
        http = std::make_unique<HttpBridge>(service->service, trust.get(), options);
    }

    std::string url(const std::string& path) const { return service->origin + path; }

    // On failure, the answer is reported and an empty HttpResponse is returned, so that the
    // calling test fails on its own checks instead of reading a missing value.
    HttpResponse expect_response(const std::shared_ptr<Answer>& answer) {
        EXPECT_TRUE(run_until([&] { return answer->done; }));
        EXPECT_TRUE(answer->response) << answer->error;
        return answer->response ? std::move(*answer->response) : HttpResponse{};
    }

    // Reads until the empty read that marks the end, or until an error. Each chunk is granted back
    // under `current_id`, so the window never runs dry: a 3 KiB read returns 3 KiB of credit.
    // `current_id` must match the request's id.
    std::string read_all(GInputStream* body) {
        std::string all;
        while (true) {
            auto read = read_chunk(body);
            EXPECT_TRUE(run_until([&] { return read->done; }));
            EXPECT_EQ(read->error, "");
            // An error stops the loop too, returning what had arrived so far.
            if (!read->error.empty() || read->data.empty()) return all;
            all += read->data;
            http->grant(current_id, read->data.size());
        }
    }

    TempDir dir;
    CertFiles pinned;
    std::unique_ptr<TestService> service;
    GObjectPtr<GTlsDatabase> trust;
    std::unique_ptr<HttpBridge> http;
    std::string current_id = "r1";
};

// Each case becomes a JSON request description and is sent to the echo; only the members listed in
// `expected` are compared. The cases show that a lower-case method goes out in upper case, that an
// untyped body gets a text/plain type, that the page's own Origin and User-Agent are kept, and
// that Host and Connection from the page are not used.
TEST_F(Bridges, SendsGetAndPostWithThePageHeadersAndAddsOriginAndUserAgentOnlyWhenAbsent) {
    struct Case {
        const char* method;
        HeaderList headers;
        std::optional<std::string> body;
        Json expected;  // members of the echo
    };
    const std::vector<Case> cases = {
        {"GET",
         {{"X-Test", "one"}},
         std::nullopt,
         {{"method", "GET"},
          {"origin", "app://localhost"},
          {"userAgent", "RI-Duda-Bridge/1.4.11"},
          {"test", "one"},
          {"body", ""}}},
        {"post",
         {{"Content-Type", "application/json"}, {"Authorization", "Bearer t0k"}},
         R"({"a":1})",
         {{"method", "POST"},
          {"origin", "app://localhost"},
          {"contentType", "application/json"},
          {"authorization", "Bearer t0k"},
          {"body", R"({"a":1})"}}},
        {"POST", {}, "plain", {{"contentType", "text/plain;charset=UTF-8"}, {"body", "plain"}}},
        {"PUT",
         {{"Origin", "https://elsewhere.example"}, {"User-Agent", "page-agent"}},
         "x",
         {{"method", "PUT"}, {"origin", "https://elsewhere.example"}, {"userAgent", "page-agent"}}},
        // Connection-level headers are libsoup's; the page's are dropped, not forwarded.
        {"GET", {{"Host", "evil.example"}, {"Connection", "close"}}, std::nullopt, {{"method", "GET"}}},
    };
    // Gives the cases the distinct ids "case1" to "case5".
    int n = 0;
    for (const auto& c : cases) {
        Json description{{"id", "case" + std::to_string(++n)}, {"url", url("/api/echo")}, {"method", c.method}};
        description["headers"] = Json::array();
        // Headers go into the description as an array of [name, value] pairs.
        for (const auto& [name, value] : c.headers) description["headers"].push_back({name, value});
        if (c.body) description["body"] = *c.body;
        auto request = parse_http_request(description);
        ASSERT_TRUE(request) << description.dump();
        // read_all grants credit under `current_id`, so it has to follow each request's id.
        current_id = request->id;
        auto response = expect_response(send(*http, std::move(*request)));
        ASSERT_TRUE(response.body);
        EXPECT_EQ(response.head.status, 200);
        // Parsing without exceptions yields a discarded value for text that is not JSON, so the
        // comparisons below fail instead of throwing.
        const Json echo = Json::parse(read_all(response.body.get()), nullptr, false);
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(echo[key], value) << description.dump() << " " << key;
    }
}

// Three requests in a row, each read to its end; if the client port recorded by the echo stays the
// same, all three used one connection.
TEST_F(Bridges, KeepsTheConnectionForTheNextRequestWhenABodyWasReadToItsEnd) {
    for (const char* id : {"k1", "k2", "k3"}) {
        current_id = id;
        auto response = expect_response(send(*http, get(url("/api/echo"), id)));
        read_all(response.body.get());
    }
    ASSERT_EQ(service->echo_client_ports.size(), 3u);
    EXPECT_EQ(service->echo_client_ports[0], service->echo_client_ports[1]);
    EXPECT_EQ(service->echo_client_ports[1], service->echo_client_ports[2]);
}

TEST_F(Bridges, ReturnsARedirectAsItIsWithoutFollowingIt) {
    auto response = expect_response(send(*http, get(url("/api/redirect"))));
    EXPECT_EQ(response.head.status, 302);
    EXPECT_EQ(header(response, "Location"), "/api/echo");
    EXPECT_EQ(service->echoes, 0);
}

TEST_F(Bridges, DeliversAStreamedBodyChunkByChunkAsItArrives) {
    auto response = expect_response(send(*http, get(url("/api/stream"))));
    EXPECT_EQ(header(response, "Content-Type"), "application/x-ndjson");
    // Each line is released by the server only after the previous one was read: a body that were
    // buffered to the end would never arrive.
    std::string received;
    // One read per line; release_next sends the next line only after the read, and the call after
    // the last read leaves the body complete.
    for (std::size_t i = 0; i < service->stream_lines.size(); ++i) {
        auto read = read_chunk(response.body.get());
        ASSERT_TRUE(run_until([&] { return read->done; })) << "line " << i;
        EXPECT_EQ(read->data, service->stream_lines[i]);
        received += read->data;
        service->release_next();
    }
    // With every line read, the next read must be the clean end: empty data and no error.
    auto end = read_chunk(response.body.get());
    ASSERT_TRUE(run_until([&] { return end->done; }));
    EXPECT_EQ(end->data, "");
    EXPECT_EQ(end->error, "");
}

// The three ways a body ends early: the page's cancel (by id), the reader's own cancellable (what
// the web view does when the page aborts the load) and the reader letting go of the stream.
TEST_F(Bridges, EndsTheUpstreamRequestWhenTheBodyIsAbortedMidway) {
    // The same sequence runs once for each way of aborting, and counts are compared with their
    // values at the start of each pass.
    enum class Abort { ById, ByReadCancellable, ByDroppingTheStream };
    for (const Abort way : {Abort::ById, Abort::ByReadCancellable, Abort::ByDroppingTheStream}) {
        SCOPED_TRACE(static_cast<int>(way));
        // Streams from earlier passes have already finished, so the check below expects exactly
        // one more.
        const std::size_t finished_before = service->streams_finished();
        auto response = expect_response(send(*http, get(url("/api/endless"))));
        auto first = read_chunk(response.body.get());
        ASSERT_TRUE(run_until([&] { return first->done; }));
        EXPECT_EQ(first->data, "{\"n\":1}\n");

        // The request counts as active while its body is still held open.
        EXPECT_EQ(http->active(), 1u);
        if (way == Abort::ByDroppingTheStream) {
            // Releasing the last reference to the body stream is the third way to end it.
            response.body.reset();
        } else {
            auto cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
            // A read left pending during the abort must complete with an error rather than hang.
            auto pending = read_chunk(response.body.get(), cancellable.get());
            if (way == Abort::ById)
                http->cancel("r1");
            else
                g_cancellable_cancel(cancellable.get());
            ASSERT_TRUE(run_until([&] { return pending->done; }));
            EXPECT_NE(pending->error, "");
            response.body.reset();
        }
        // The count is checked without running the loop, so the abort has to take the request out
        // of `active` right away.
        EXPECT_EQ(http->active(), 0u);
        // The service sees its answer end: the connection is given up, not left open.
        ASSERT_TRUE(run_until([&] { return service->poke() && service->streams_finished() == finished_before + 1; }));
    }
}

// Reads exactly one window without granting any credit, then checks that one more read waits and
// that the service's production stalls far short of its 64 MiB. A grant lets the transfer resume
// and finish.
TEST_F(Bridges, StopsReadingFromTheNetworkWhileTheReaderGrantsNoCredit) {
    auto response = expect_response(send(*http, get(url("/api/big"))));
    // The window comes from `options.window_bytes` in SetUp.
    ASSERT_EQ(response.window, 1024u * 1024u);
    // Read the whole window without granting anything back.
    std::size_t received = 0;
    while (received < response.window) {
        auto read = read_chunk(response.body.get());
        ASSERT_TRUE(run_until([&] { return read->done; }));
        ASSERT_EQ(read->error, "");
        ASSERT_FALSE(read->data.empty());
        received += read->data.size();
    }
    EXPECT_EQ(received, response.window);
    // Started before waiting, so that this read sits beyond the credit while the producer is
    // watched.
    auto waiting = read_chunk(response.body.get());
    const StreamState& stream = service->last_stream();
    // Waits until `produced` has stopped changing for 300 ms, the sign that the server's writes
    // are blocked.
    run_until_quiet(stream.produced, std::chrono::milliseconds(300));
    EXPECT_FALSE(waiting->done) << "a read beyond the credit waits";
    // What the service could write is bounded by the window and the sockets' buffers, far below
    // the 64 MiB it has to send.
    EXPECT_LT(stream.produced, service->big_limit / 4) << stream.produced;
    // The body has not been completed, so the stall happened before the end of the data.
    EXPECT_FALSE(stream.finished);

    // Credit lets it go on, to the end.
    http->grant("r1", 1024 * 1024);
    ASSERT_TRUE(run_until([&] { return waiting->done; }));
    received += waiting->data.size();
    // Hands back what the waiting read took; read_all then grants each chunk it reads, until the
    // total reaches `big_limit`.
    http->grant("r1", waiting->data.size());
    received += read_all(response.body.get()).size();
    EXPECT_EQ(received, service->big_limit);
}

TEST_F(Bridges, CancelsARequestWhoseAnswerNeverComes) {
    auto answer = send(*http, get(url("/api/silent")));
    // Waits until the silent handler has run, so the cancel hits a request the server holds
    // without having sent any headers.
    ASSERT_TRUE(run_until([&] { return service->streams_started() == 1; }));
    EXPECT_FALSE(answer->done);
    http->cancel("r1");
    ASSERT_TRUE(run_until([&] { return answer->done; }));
    EXPECT_EQ(answer->error, k_bridge_cancelled_error);
    EXPECT_EQ(http->active(), 0u);
    // The server must also see its side end, through poke's writes.
    ASSERT_TRUE(run_until([&] { return service->poke() && service->streams_finished() == 1; }));
}

TEST_F(Bridges, RefusesOutOfScopeRequestsWithoutAnyTraffic) {
    // Refused targets: a path outside the allowed prefix, the same path reached through "..", the
    // bare "/api", a host name in place of the pinned address, and plain http. Each must fail with
    // the scope error before any connection is made.
    for (const std::string& target : {url("/admin"), url("/api/../admin"), url("/api"),
                                      "https://localhost:" + std::to_string(service->port) + "/api/echo",
                                      "http://127.0.0.1:" + std::to_string(service->port) + "/api/echo"}) {
        auto answer = send(*http, get(target));
        ASSERT_TRUE(run_until([&] { return answer->done; }));
        EXPECT_EQ(answer->error, k_http_scope_error) << target;
    }
    // No request reached the server at all.
    EXPECT_EQ(service->requests, 0);
    EXPECT_EQ(http->active(), 0u);
}

TEST_F(Bridges, ReportsTransportFailures) {
    // A different certificate than the pinned one: refused by TLS, the handler never runs.
    TempDir other_dir;
    // A second, unrelated certificate in its own directory; the bridge still trusts only the
    // pinned one.
    const CertFiles other = make_certificate(other_dir.path, "impostor");
    TestService impostor(other);
    HttpBridge to_impostor(impostor.service, trust.get());
    auto refused_tls = send(to_impostor, get(impostor.origin + "/api/echo"));
    ASSERT_TRUE(run_until([&] { return refused_tls->done; }));
    EXPECT_NE(refused_tls->error, "");
    // The TLS handshake failed before any request was read, so the impostor's handler never ran.
    EXPECT_EQ(impostor.echoes, 0);

    // Nobody listens on the port.
    GSocket* probe = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    // Binding to port 0 gets a free port from the kernel; the socket is then dropped, so nothing
    // listens on that port.
    auto loopback = GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", 0));
    ASSERT_TRUE(g_socket_bind(probe, loopback.get(), FALSE, nullptr));
    auto bound = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(probe, nullptr));
    const int closed_port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
    // Dropping the only reference closes the probe socket and frees its port.
    g_object_unref(probe);
    const std::string closed_origin = "https://127.0.0.1:" + std::to_string(closed_port);
    HttpBridge to_nobody(parse_service_origin(closed_origin).value(), trust.get());
    auto refused = send(to_nobody, get(closed_origin + "/api/echo"));
    ASSERT_TRUE(run_until([&] { return refused->done; }));
    // Only checks that the error text contains "refused".
    EXPECT_NE(refused->error.find("refused"), std::string::npos) << refused->error;

    // The socket bridge to the same closed port must also report a failure through its callback.
    WsBridge sockets(parse_service_origin(closed_origin).value(), trust.get());
    std::optional<Result<std::uint64_t>> connected;
    sockets.connect("wss://127.0.0.1:" + std::to_string(closed_port) + "/api/v1/ws/ticks", {},
                    [&](Result<std::uint64_t> id) { connected = std::move(id); });
    ASSERT_TRUE(run_until([&] { return connected.has_value(); }));
    EXPECT_FALSE(*connected);
}

// After 10 warm-up rounds, 100 measured rounds of 20 parallel requests give 2000 cancelled
// requests. Descriptors and allocated memory are then compared with their values after the
// warm-up.
TEST_F(Bridges, LeaksNeitherSocketsNorMemoryAcrossThousandsOfCancelledRequests) {
    constexpr int k_warm_up_rounds = 10;
    constexpr int k_rounds = 110;
    constexpr int k_parallel = 20;
    std::size_t baseline_descriptors = 0;
    std::size_t baseline_memory = 0;
    // The memory comparison is meaningless when GSlice caches freed blocks, so the test refuses to
    // run in that configuration.
    ASSERT_TRUE(slices_come_from_malloc()) << "run with G_SLICE=always-malloc: GSlice caches hide what is left behind";
    for (int round = 0; round < k_rounds; ++round) {
        // Lazily made things (TLS backend, resolver, allocator pools) belong in the baseline.
        if (round == k_warm_up_rounds) {
            // The baseline is taken only once every stream from the warm-up has finished, so their
            // leftovers are not counted as growth.
            ASSERT_TRUE(run_until(
                [&] { return service->poke() && service->streams_finished() == service->streams_started(); }));
            baseline_descriptors = open_descriptors();
            baseline_memory = allocated_bytes();
        }
        std::vector<std::pair<std::string, std::shared_ptr<Answer>>> answers;
        for (int i = 0; i < k_parallel; ++i) {
            // Half are cancelled while the service keeps them waiting, half in the middle of the body.
            const std::string id = "c" + std::to_string(round) + "-" + std::to_string(i);
            // Odd-numbered requests go to "/api/silent", even-numbered ones to "/api/endless".
            answers.emplace_back(id, send(*http, get(url(i % 2 ? "/api/silent" : "/api/endless"), id)));
        }
        // Waits until every answer has arrived, or until the server has begun all streams up to
        // this round; `streams_started` includes earlier rounds, so round 0 waits for 20 and round
        // 5 for 120.
        ASSERT_TRUE(run_until([&] {
            return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.second->done; }) ||
                   service->streams_started() == static_cast<std::size_t>((round + 1) * k_parallel);
        }));
        // Cancels every request by id, whether it is still waiting for headers or in the middle of
        // its body.
        for (auto& [id, answer] : answers) http->cancel(id);
        ASSERT_TRUE(run_until(
            [&] { return std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.second->done; }); }));
        answers.clear();  // lets go of the bodies that had arrived
        // Every cancelled request must leave the bridge's active set before the next round.
        ASSERT_TRUE(run_until([&] { return http->active() == 0; }));
    }
    ASSERT_TRUE(
        run_until([&] { return service->poke() && service->streams_finished() == service->streams_started(); }));
    // Both ends of every connection are in this process: all of them must be closed again.
    EXPECT_TRUE(run_until([&] { return open_descriptors() <= baseline_descriptors + 2; }))
        << open_descriptors() << " descriptors, " << baseline_descriptors << " before";
    // Back to the baseline, within what the in-process test server leaves: libsoup 3.2's server keeps
    // every accepted GSocket (336 bytes, one per connection here). A host that kept its message, read
    // buffer or TLS connection per request would leave several KiB each. (Seen here: 430 bytes per
    // request, 370 of them the server's sockets.)
    const std::size_t requests = (k_rounds - k_warm_up_rounds) * k_parallel;
    const std::size_t now = allocated_bytes();
    // Clamped at zero, because memory can end up below the baseline and unsigned subtraction would
    // wrap around.
    const std::size_t grown = now > baseline_memory ? now - baseline_memory : 0;
    std::fprintf(stderr, "allocated memory grew by %zu bytes over %zu requests\n", grown, requests);
    // 2000 requests times 640 bytes allows 1,280,000 bytes of growth in total.
    EXPECT_LT(grown, requests * 640) << grown / requests << " bytes per request";
}

TEST_F(Bridges, SocketEchoesTextWithThePageOriginAndReportsTheServerClose) {
    // The bridge only accepts targets on the pinned service origin.
    WsBridge sockets(service->service, trust.get());
    std::vector<std::pair<std::uint64_t, Json>> received;
    // The sink collects every event the bridge reports, with the socket's id.
    sockets.set_sink([&](std::uint64_t id, const Json& message) { received.emplace_back(id, message); });

    std::optional<Result<std::uint64_t>> connected;
    const std::string ticks = "wss://127.0.0.1:" + std::to_string(service->port) + "/api/v1/ws/ticks";
    // The Origin sent is the service's own, which the server's socket handler requires.
    sockets.connect(ticks, {{"Origin", service->origin}}, [&](Result<std::uint64_t> id) { connected = std::move(id); });
    ASSERT_TRUE(run_until([&] { return connected.has_value(); }));
    ASSERT_TRUE(*connected) << connected->error().message;
    const std::uint64_t id = connected->value();
    EXPECT_EQ(service->socket_origin, service->origin);

    ASSERT_TRUE(sockets.send(id, "hello"));
    ASSERT_TRUE(run_until([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0].first, id);
    // A text frame reaches the sink as a "Text" event carrying the echoed string.
    EXPECT_EQ(received[0].second, (Json{{"type", "Text"}, {"data", "echo:hello"}}));

    ASSERT_TRUE(sockets.send(id, "close-me"));
    ASSERT_TRUE(run_until([&] { return received.size() == 2; }));
    // The server's close arrives as a "Close" event carrying the code and reason sent by the
    // handler.
    EXPECT_EQ(received[1].second, (Json{{"type", "Close"}, {"data", {{"code", 4001}, {"reason", "bye"}}}}));
    // A socket closed by the server no longer counts as open, and sending on its id fails.
    EXPECT_EQ(sockets.open_count(), 0u);
    EXPECT_FALSE(sockets.send(id, "after close"));
}

TEST_F(Bridges, SocketRefusesOtherTargetsAndForeignOriginsAreTheServicesToRefuse) {
    WsBridge sockets(service->service, trust.get());
    const std::string authority = "127.0.0.1:" + std::to_string(service->port);
    // Refused targets: another path, an unencrypted scheme, and a path with an extra segment; each
    // must fail with the socket scope error.
    for (const std::string& target :
         {"wss://" + authority + "/api/v1/ws/other", "ws://" + authority + "/api/v1/ws/ticks",
          "wss://" + authority + "/api/v1/ws/ticks/extra"}) {
        std::optional<Result<std::uint64_t>> connected;
        sockets.connect(target, {{"Origin", service->origin}},
                        [&](Result<std::uint64_t> id) { connected = std::move(id); });
        ASSERT_TRUE(run_until([&] { return connected.has_value(); }));
        ASSERT_FALSE(*connected) << target;
        EXPECT_EQ(connected->error().message, k_socket_scope_error);
    }
    // None of the refused targets caused a request on the server.
    EXPECT_EQ(service->requests, 0);

    // In scope, but with another Origin: the bridge sends what the page said, and the service says no.
    std::optional<Result<std::uint64_t>> connected;
    // The target is in scope, but the Origin differs from the one the server's handler allows, so
    // the handshake is refused by the server, not by the bridge.
    sockets.connect("wss://" + authority + "/api/v1/ws/ticks", {{"Origin", "app://localhost"}},
                    [&](Result<std::uint64_t> id) { connected = std::move(id); });
    ASSERT_TRUE(run_until([&] { return connected.has_value(); }));
    EXPECT_FALSE(*connected);
    EXPECT_EQ(sockets.open_count(), 0u);
}

// Collects what GLib would print at warning level or above while it lives.
class GLibComplaints {
public:
    // Only messages that reach GLib's default handler are collected; the previous handler is
    // stored and put back by the destructor.
    GLibComplaints() { m_previous = g_log_set_default_handler(&GLibComplaints::record, this); }
    ~GLibComplaints() { g_log_set_default_handler(m_previous, nullptr); }
    const std::vector<std::string>& lines() const { return m_lines; }

private:
    static void record(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer self) {
        // Messages below warning level are dropped rather than passed on to the previous handler.
        if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
            static_cast<GLibComplaints*>(self)->m_lines.push_back(std::string(domain ? domain : "") + ": " + message);
    }
    GLogFunc m_previous = nullptr;
    std::vector<std::string> m_lines;
};

TEST_F(Bridges, SocketSurvivesAServerThatBreaksTheProtocolWhileThePageHasMessagesQueued) {
    // The hostile server presents the pinned certificate, so TLS succeeds and only the WebSocket
    // protocol is broken.
    testing::HostileServer hostile(pinned.cert, pinned.key);
    const std::string origin = "https://127.0.0.1:" + std::to_string(hostile.port());
    WsBridge sockets(parse_service_origin(origin).value(), trust.get());
    std::vector<std::pair<std::uint64_t, Json>> received;
    sockets.set_sink([&](std::uint64_t id, const Json& message) { received.emplace_back(id, message); });
    const GLibComplaints complaints;
    // More than the loopback socket buffers hold, so frames stay queued in libsoup behind the close.
    const std::string big(1 << 20, 'q');
    constexpr int kQueuedMessages = 24;
    constexpr int kRounds = 4;
    // Rounds alternate between no pause and a 100 ms pause: rounds 0 and 2 use 0, rounds 1 and 3
    // use 100.
    constexpr int kPausesMs[] = {0, 100};

    for (int round = 0; round < kRounds; ++round) {
        for (const auto violation : testing::kAllViolations) {
            SCOPED_TRACE(std::string(testing::violation_name(violation)) + ", round " + std::to_string(round));
            // Each violation gets its own connection on the hostile server.
            hostile.serve(violation, kPausesMs[round % std::size(kPausesMs)]);
            std::optional<Result<std::uint64_t>> connected;
            sockets.connect("wss://127.0.0.1:" + std::to_string(hostile.port()) + "/api/v1/ws/ticks",
                            {{"Origin", origin}}, [&](Result<std::uint64_t> id) { connected = std::move(id); });
            ASSERT_TRUE(run_until([&] { return connected.has_value(); }));
            ASSERT_TRUE(*connected) << connected->error().message;
            const std::uint64_t id = connected->value();
            for (int i = 0; i < kQueuedMessages; ++i) ASSERT_TRUE(sockets.send(id, big));
            // Cleared after the sends, so the last event seen must come from the misbehaviour that
            // follows.
            received.clear();
            hostile.misbehave();

            ASSERT_TRUE(run_until([&] { return !received.empty() && received.back().second["type"] == "Close"; }));
            const Json& close = received.back().second["data"];
            EXPECT_EQ(received.back().first, id);
            // SOUP_WEBSOCKET_CLOSE_ABNORMAL is the WebSocket code 1006, for a connection that
            // ended without a valid close frame.
            EXPECT_EQ(close["code"], SOUP_WEBSOCKET_CLOSE_ABNORMAL) << close.dump();
            EXPECT_FALSE(close["reason"].get<std::string>().empty()) << close.dump();
            EXPECT_EQ(sockets.open_count(), 0u);
            EXPECT_FALSE(sockets.send(id, "after close"));
            // The hostile server is reset before the next violation is served.
            hostile.finish();
        }
    }
    // No warning or critical message was logged by GLib across all rounds and violations.
    EXPECT_EQ(complaints.lines(), std::vector<std::string>{});
}

// A well-formed minimal description is accepted. Each of the others is refused: not an object; no
// id; an id with a space; a 65-character id; a non-string url; a method with a space; CONNECT;
// "trace"; a body without a method; HEAD with a body; a non-string body; a header value containing
// CR LF; a header name with a space; a header with no value; and an unknown priority.
TEST(HttpRequestDescription, RefusesWhatCannotBeSentAsItIs) {
    const Json good{{"id", "a-1"}, {"url", "https://svc/api/x"}};
    EXPECT_TRUE(parse_http_request(good));
    const Json bad[] = {
        Json::array(),
        {{"url", "https://svc/api/x"}},
        {{"id", "has space"}, {"url", "https://svc/api/x"}},
        {{"id", std::string(65, 'a')}, {"url", "https://svc/api/x"}},
        {{"id", "a"}, {"url", 5}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"method", "GE T"}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"method", "CONNECT"}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"method", "trace"}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"body", "x"}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"method", "HEAD"}, {"body", "x"}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"method", "POST"}, {"body", 1}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"headers", {{"X-A", "1\r\nHost: evil"}}}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"headers", {{"Bad Name", "1"}}}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"headers", {{"X-A"}}}},
        {{"id", "a"}, {"url", "https://svc/api/x"}, {"priority", "urgent"}},
    };
    for (const auto& description : bad) EXPECT_FALSE(parse_http_request(description)) << description.dump();
}

}  // namespace
}  // namespace qv
