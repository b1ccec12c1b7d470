#include "http_bridge.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "bridge_scope.h"

// ---------------------------------------------------------------------------------------------
// A body stream that hands out no more than its credit. The web view reads a scheme response as
// fast as the stream answers, whatever the page does with the data; without this, a page that
// stops reading a long stream would make the host pull the whole body into memory.
// ---------------------------------------------------------------------------------------------

G_BEGIN_DECLS
#define QV_TYPE_CREDIT_STREAM (qv_credit_stream_get_type())
G_DECLARE_FINAL_TYPE(QvCreditStream, qv_credit_stream, QV, CREDIT_STREAM, GInputStream)
G_END_DECLS

struct _QvCreditStream {
    GInputStream parent_instance;
    GInputStream* inner;        // the upstream body (owned)
    GCancellable* cancellable;  // the request's; cancelling it ends the body (owned)
    gulong cancel_handler;
    guint64 credit;  // bytes that may still be handed out
    GTask* waiting;  // a read that waits for credit (owned)
    void* buffer;
    gsize count;
    GCancellable* caller_cancellable;  // of the read in progress (borrowed while it runs)
    gulong caller_handler;
    gboolean eof;  // the whole body was read
};

G_DEFINE_TYPE(QvCreditStream, qv_credit_stream, G_TYPE_INPUT_STREAM)

namespace {

void forward_cancel(GCancellable*, gpointer request_cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(request_cancellable));
}

void unlink_caller(QvCreditStream* self) {
    if (self->caller_cancellable && self->caller_handler)
        g_cancellable_disconnect(self->caller_cancellable, self->caller_handler);
    self->caller_cancellable = nullptr;
    self->caller_handler = 0;
}

void on_inner_read(GObject* source, GAsyncResult* result, gpointer data) {
    GTask* task = G_TASK(data);
    auto* self = QV_CREDIT_STREAM(g_task_get_source_object(task));
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    unlink_caller(self);
    if (got < 0) {
        g_task_return_error(task, error);
    } else {
        self->credit -= std::min<guint64>(self->credit, static_cast<guint64>(got));
        if (got == 0) self->eof = TRUE;
        g_task_return_int(task, got);
    }
    g_object_unref(task);
}

void start_inner_read(QvCreditStream* self, GTask* task) {
    const gsize count = static_cast<gsize>(std::min<guint64>(self->count, self->credit));
    g_input_stream_read_async(self->inner, self->buffer, count, g_task_get_priority(task), self->cancellable,
                              on_inner_read, task);
}

gboolean return_cancelled(gpointer data) {
    GTask* task = G_TASK(data);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "%s", qv::k_bridge_cancelled_error);
    return G_SOURCE_REMOVE;
}

// Runs inside g_cancellable_cancel: the waiting read is answered from the main loop, not from here,
// so its callback never runs inside someone else's cancel call.
void on_request_cancelled(GCancellable*, gpointer data) {
    auto* self = QV_CREDIT_STREAM(data);
    if (!self->waiting) return;
    GTask* task = std::exchange(self->waiting, nullptr);
    unlink_caller(self);
    g_idle_add_full(G_PRIORITY_DEFAULT, return_cancelled, task, g_object_unref);
}

void credit_read_async(GInputStream* stream, void* buffer, gsize count, int io_priority, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer user_data) {
    auto* self = QV_CREDIT_STREAM(stream);
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    g_task_set_priority(task, io_priority);
    if (count == 0) {
        g_task_return_int(task, 0);
        g_object_unref(task);
        return;
    }
    self->buffer = buffer;
    self->count = count;
    // The reader's own cancel (the page aborted the load) ends the whole request.
    if (cancellable) {
        self->caller_cancellable = cancellable;
        self->caller_handler =
            g_cancellable_connect(cancellable, G_CALLBACK(forward_cancel), self->cancellable, nullptr);
    }
    if (g_cancellable_is_cancelled(self->cancellable)) {
        unlink_caller(self);
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "%s", qv::k_bridge_cancelled_error);
        g_object_unref(task);
        return;
    }
    if (self->credit == 0) {
        self->waiting = task;
        return;
    }
    start_inner_read(self, task);
}

gssize credit_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gssize credit_read_sync(GInputStream*, void*, gsize, GCancellable*, GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "the bridge body is read asynchronously");
    return -1;
}

// Closing early gives the connection up; after the end of the body it changes nothing.
gboolean credit_close_sync(GInputStream* stream, GCancellable*, GError**) {
    auto* self = QV_CREDIT_STREAM(stream);
    if (!self->eof) g_cancellable_cancel(self->cancellable);
    return TRUE;
}

void credit_close_async(GInputStream* stream, int, GCancellable* cancellable, GAsyncReadyCallback callback,
                        gpointer user_data) {
    auto* self = QV_CREDIT_STREAM(stream);
    if (!self->eof) g_cancellable_cancel(self->cancellable);
    GTask* task = g_task_new(stream, cancellable, callback, user_data);
    g_task_return_boolean(task, TRUE);
    g_object_unref(task);
}

gboolean credit_close_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

}  // namespace

static void qv_credit_stream_dispose(GObject* object) {
    auto* self = QV_CREDIT_STREAM(object);
    if (self->cancellable) {
        g_cancellable_disconnect(self->cancellable, self->cancel_handler);
        self->cancel_handler = 0;
        // Whoever held the body let go of it before its end: the request is over, and its
        // connection cannot be reused. A body read to its end leaves the connection to libsoup's
        // pool (cancelling it too would cost every request a new TLS connection).
        if (!self->eof) g_cancellable_cancel(self->cancellable);
    }
    if (self->inner) {
        // Dropping libsoup's body stream unclosed would keep its connection busy for good (neither
        // reused nor closed); closing it after a cancel gives the connection up.
        g_input_stream_close_async(
            self->inner, G_PRIORITY_DEFAULT, self->cancellable,
            [](GObject* inner, GAsyncResult* result, gpointer) {
                g_input_stream_close_finish(G_INPUT_STREAM(inner), result, nullptr);
            },
            nullptr);
        g_clear_object(&self->inner);
    }
    g_clear_object(&self->cancellable);
    G_OBJECT_CLASS(qv_credit_stream_parent_class)->dispose(object);
}

static void qv_credit_stream_class_init(QvCreditStreamClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = qv_credit_stream_dispose;
    GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
    stream->read_fn = credit_read_sync;
    stream->read_async = credit_read_async;
    stream->read_finish = credit_read_finish;
    stream->close_fn = credit_close_sync;
    stream->close_async = credit_close_async;
    stream->close_finish = credit_close_finish;
}

static void qv_credit_stream_init(QvCreditStream*) {}

namespace {

QvCreditStream* credit_stream_new(GInputStream* inner, GCancellable* cancellable, guint64 credit) {
    auto* self = QV_CREDIT_STREAM(g_object_new(QV_TYPE_CREDIT_STREAM, nullptr));
    self->inner = G_INPUT_STREAM(g_object_ref(inner));
    self->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    self->credit = credit;
    self->cancel_handler = g_cancellable_connect(cancellable, G_CALLBACK(on_request_cancelled), self, nullptr);
    return self;
}

void credit_stream_grant(QvCreditStream* self, guint64 bytes) {
    self->credit = bytes > G_MAXUINT64 - self->credit ? G_MAXUINT64 : self->credit + bytes;
    if (self->waiting && self->credit > 0) start_inner_read(self, std::exchange(self->waiting, nullptr));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace qv {

namespace {

constexpr std::size_t k_max_id_length = 64;
constexpr std::size_t k_max_headers = 64;
constexpr std::size_t k_max_header_bytes = 64 * 1024;
constexpr std::size_t k_max_body_bytes = 16 * 1024 * 1024;

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Headers of the upstream answer that describe a transfer the page does not see (libsoup has
// already decoded and de-chunked the body).
bool is_dropped_response_header(std::string_view name) {
    static constexpr std::array<std::string_view, 4> dropped = {"transfer-encoding", "connection", "keep-alive",
                                                                "content-encoding"};
    return std::find(dropped.begin(), dropped.end(), lower(name)) != dropped.end();
}

bool valid_id(std::string_view id) {
    return !id.empty() && id.size() <= k_max_id_length && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

std::string canonical_method(std::string method) {
    // fetch() normalises the case of these, and only these.
    for (const char* known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
        if (g_ascii_strcasecmp(method.c_str(), known) == 0) return known;
    return method;
}

std::string error_text(const GError* error) { return error && error->message ? error->message : "network error"; }

}  // namespace

bool is_bridge_owned_header(std::string_view name) {
    static constexpr std::array<std::string_view, 11> owned = {
        "host",    "content-length", "transfer-encoding", "connection",      "keep-alive", "upgrade", "te",
        "trailer", "expect",         "accept-encoding",   "proxy-connection"};
    const std::string key = lower(name);
    return std::find(owned.begin(), owned.end(), key) != owned.end() || key.starts_with("proxy-");
}

Result<HeaderList> parse_header_list(const Json& headers) {
    HeaderList list;
    std::size_t total = 0;
    const auto add = [&](const Json& name, const Json& value) {
        if (!name.is_string() || !value.is_string()) return false;
        const auto& n = name.get_ref<const std::string&>();
        const auto& v = value.get_ref<const std::string&>();
        total += n.size() + v.size();
        if (!is_token(n) || !valid_header_value(v) || total > k_max_header_bytes || list.size() >= k_max_headers)
            return false;
        list.emplace_back(n, v);
        return true;
    };
    if (headers.is_object()) {
        for (const auto& [name, value] : headers.items())
            if (!add(Json(name), value)) return fail(k_bad_bridge_request_error);
    } else if (headers.is_array()) {
        for (const auto& pair : headers)
            if (!pair.is_array() || pair.size() != 2 || !add(pair[0], pair[1])) return fail(k_bad_bridge_request_error);
    } else {
        return fail(k_bad_bridge_request_error);
    }
    return list;
}

Result<HttpRequest> parse_http_request(const Json& description) {
    if (!description.is_object()) return fail(k_bad_bridge_request_error);
    HttpRequest request;
    const auto text_member = [&](const char* name) -> const Json* {
        const auto it = description.find(name);
        return it != description.end() && it->is_string() ? &*it : nullptr;
    };

    const Json* id = text_member("id");
    const Json* url = text_member("url");
    if (!id || !url || !valid_id(id->get_ref<const std::string&>())) return fail(k_bad_bridge_request_error);
    request.id = id->get<std::string>();
    request.url = url->get<std::string>();

    if (const auto it = description.find("method"); it != description.end() && !it->is_null()) {
        if (!it->is_string() || !is_token(it->get_ref<const std::string&>())) return fail(k_bad_bridge_request_error);
        request.method = canonical_method(it->get<std::string>());
    }
    const std::string upper = lower(request.method);
    if (upper == "connect" || upper == "trace" || upper == "track") return fail(k_bad_bridge_request_error);

    if (const auto it = description.find("headers"); it != description.end() && !it->is_null()) {
        auto headers = parse_header_list(*it);
        if (!headers) return headers.error();
        for (auto& header : *headers)
            if (!is_bridge_owned_header(header.first)) request.headers.push_back(std::move(header));
    }

    if (const auto it = description.find("body"); it != description.end() && !it->is_null()) {
        if (!it->is_string() || it->get_ref<const std::string&>().size() > k_max_body_bytes)
            return fail(k_bad_bridge_request_error);
        // fetch() refuses a body on these.
        if (request.method == "GET" || request.method == "HEAD") return fail(k_bad_bridge_request_error);
        request.body = it->get<std::string>();
    }

    if (const auto it = description.find("priority"); it != description.end() && !it->is_null()) {
        if (!it->is_string()) return fail(k_bad_bridge_request_error);
        const auto& value = it->get_ref<const std::string&>();
        if (value == "high")
            request.priority = RequestPriority::High;
        else if (value == "low")
            request.priority = RequestPriority::Low;
        else if (value != "auto")
            return fail(k_bad_bridge_request_error);
    }
    return request;
}

struct HttpBridge::Sending {
    HttpBridge* bridge;  // null once the bridge is gone
    std::string id;
    GObjectPtr<SoupMessage> message;
    Done done;
};

struct HttpBridge::Entry {
    HttpBridge* bridge;
    std::string id;
    GObjectPtr<GCancellable> cancellable;
    Sending* sending = nullptr;      // while the request is being sent
    QvCreditStream* body = nullptr;  // weak: while a reader holds the body
};

HttpBridge::HttpBridge(ServiceOrigin service, GTlsDatabase* trust, HttpBridgeOptions options)
    : m_service(std::move(service)), m_options(std::move(options)) {
    // A reader that holds a body open holds its connection: allow more than libsoup's default two
    // per host so that one slow stream never queues the other requests behind it. No user agent
    // here: the session's would replace the page's own, which the page may set.
    m_session = GObjectPtr<SoupSession>::adopt(
        soup_session_new_with_options("tls-database", trust, "max-conns", 64, "max-conns-per-host", 32, nullptr));
}

HttpBridge::~HttpBridge() {
    cancel_all();
    for (auto& [id, entry] : m_entries) {
        if (entry->sending) entry->sending->bridge = nullptr;
        if (entry->body) g_object_weak_unref(G_OBJECT(entry->body), &HttpBridge::on_body_gone, entry.get());
    }
    m_entries.clear();
    soup_session_abort(m_session.get());
}

void HttpBridge::send(HttpRequest request, Done done) {
    // Answers from the main loop, never from inside send(): callers may still be setting up.
    const auto answer_later = [](Done callback, Error error) {
        auto* pending = new std::pair<Done, Error>(std::move(callback), std::move(error));
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) {
                auto* pending = static_cast<std::pair<Done, Error>*>(data);
                pending->first(pending->second);
                return G_SOURCE_REMOVE;
            },
            pending, [](gpointer data) { delete static_cast<std::pair<Done, Error>*>(data); });
    };

    auto url = check_http_scope(m_service, request.url);
    if (!url) return answer_later(std::move(done), url.error());
    if (m_entries.count(request.id)) return answer_later(std::move(done), fail(k_duplicate_request_error));
    if (m_entries.size() >= m_options.max_active) return answer_later(std::move(done), fail(k_bridge_busy_error));

    SoupMessage* raw = soup_message_new(request.method.c_str(), url->c_str());
    if (!raw) return answer_later(std::move(done), fail(k_bad_bridge_request_error));
    auto message = GObjectPtr<SoupMessage>::adopt(raw);
    // Redirects are answers for the page to read, never followed here.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    switch (request.priority) {
        case RequestPriority::High:
            soup_message_set_priority(message.get(), SOUP_MESSAGE_PRIORITY_HIGH);
            break;
        case RequestPriority::Low:
            soup_message_set_priority(message.get(), SOUP_MESSAGE_PRIORITY_LOW);
            break;
        case RequestPriority::Auto:
            break;
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    std::optional<std::string> content_type;
    for (const auto& [name, value] : request.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) content_type = value;
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    if (!soup_message_headers_get_one(headers, "User-Agent"))
        soup_message_headers_append(headers, "User-Agent", m_options.user_agent.c_str());
    if (!soup_message_headers_get_one(headers, "Origin"))
        soup_message_headers_append(headers, "Origin", m_options.page_origin.c_str());
    if (request.body) {
        GBytesPtr bytes(g_bytes_new(request.body->data(), request.body->size()));
        if (content_type) soup_message_headers_remove(headers, "Content-Type");
        soup_message_set_request_body_from_bytes(
            message.get(), content_type ? content_type->c_str() : "text/plain;charset=UTF-8", bytes.get());
    }

    auto entry = std::make_unique<Entry>();
    entry->bridge = this;
    entry->id = request.id;
    entry->cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
    auto* sending = new Sending{this, request.id, message, std::move(done)};
    entry->sending = sending;
    GCancellable* cancellable = entry->cancellable.get();
    m_entries.emplace(request.id, std::move(entry));
    soup_session_send_async(m_session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable, &HttpBridge::on_sent,
                            sending);
}

void HttpBridge::on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
    if (!sending->bridge) {
        // The bridge is gone; finish the operation so libsoup lets the message go.
        auto stream = GObjectPtr<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, nullptr));
        sending->done(fail(k_bridge_cancelled_error));
        return;
    }
    sending->bridge->finish_sending(*sending, result);
}

void HttpBridge::finish_sending(Sending& sending, GAsyncResult* result) {
    GError* error = nullptr;
    auto stream = GObjectPtr<GInputStream>::adopt(soup_session_send_finish(m_session.get(), result, &error));
    const GErrorPtr owned_error(error);
    const auto it = m_entries.find(sending.id);
    Entry* entry = it != m_entries.end() ? it->second.get() : nullptr;
    if (entry) entry->sending = nullptr;

    if (!stream || !entry) {
        const bool cancelled = !stream ? g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) : true;
        if (entry) m_entries.erase(it);
        sending.done(fail(cancelled ? std::string(k_bridge_cancelled_error) : error_text(error)));
        return;
    }

    HttpResponse response;
    response.window = m_options.window_bytes;
    response.head.status = static_cast<int>(soup_message_get_status(sending.message.get()));
    if (const char* reason = soup_message_get_reason_phrase(sending.message.get())) response.head.reason = reason;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_message_get_response_headers(sending.message.get()));
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        if (!is_dropped_response_header(name)) response.head.headers.emplace_back(name, value);
    // A decoded body no longer has the length the service announced.
    if (soup_message_headers_get_one(soup_message_get_response_headers(sending.message.get()), "Content-Encoding"))
        std::erase_if(response.head.headers, [](const auto& header) {
            return g_ascii_strcasecmp(header.first.c_str(), "content-length") == 0;
        });

    QvCreditStream* body = credit_stream_new(stream.get(), entry->cancellable.get(), m_options.window_bytes);
    entry->body = body;
    g_object_weak_ref(G_OBJECT(body), &HttpBridge::on_body_gone, entry);
    response.body = GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(body));
    sending.done(std::move(response));
}

void HttpBridge::on_body_gone(gpointer data, GObject*) {
    auto* entry = static_cast<Entry*>(data);
    const std::string id = entry->id;
    entry->bridge->m_entries.erase(id);  // destroys entry
}

void HttpBridge::cancel(const std::string& id) {
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) g_cancellable_cancel(it->second->cancellable.get());
}

void HttpBridge::grant(const std::string& id, std::uint64_t bytes) {
    const auto it = m_entries.find(id);
    if (it != m_entries.end() && it->second->body) credit_stream_grant(it->second->body, bytes);
}

void HttpBridge::cancel_all() {
    // Cancelling may let go of bodies (and erase entries) later, from the main loop; collect first.
    std::vector<GObjectPtr<GCancellable>> all;
    for (auto& [id, entry] : m_entries) all.push_back(entry->cancellable);
    for (auto& cancellable : all) g_cancellable_cancel(cancellable.get());
}

}  // namespace qv
