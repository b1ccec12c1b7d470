/*
 * Validates the page's JSON request descriptions into HttpRequest values and sends them through
 * one libsoup session owned by HttpBridge. Each accepted request gets an Entry in m_entries, keyed
 * by the page's id. The Entry holds a cancellable, a heap Sending record while the send is in
 * flight, and later a weak pointer to the credit-limited body stream. on_sent hands the libsoup
 * completion to finish_sending, which builds the HttpResponse and weakly references the body so
 * the entry is erased when the reader drops it. cancel, grant and cancel_all find entries by id,
 * and the destructor detaches Sending records and weak references before aborting the session.
 */
#include "http_bridge.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "bridge_scope.h"
#include "credit_stream.h"
#include "main_loop.h"

namespace qv {

namespace {

// Limits on page input: id characters, header count, combined name and value bytes of all headers
// (65536), and body bytes (16777216).
constexpr std::size_t k_max_id_length = 64;
constexpr std::size_t k_max_headers = 64;
constexpr std::size_t k_max_header_bytes = 64 * 1024;
constexpr std::size_t k_max_body_bytes = 16 * 1024 * 1024;

// Letters, digits and the listed punctuation only; space, control characters and every byte above
// 0x7F are refused.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty text is not a token, so an empty header name or method fails.
bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

// Only CR, LF and NUL are refused, so a value cannot end its header line or cut the C string
// handed to libsoup; tabs and other bytes pass.
bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Passes each char to std::tolower as unsigned char, so UTF-8 bytes never reach tolower as
// negative values; used for case-insensitive name matching.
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
    // The name is lowercased before the lookup, so "Content-Encoding" matches as well.
    return std::find(dropped.begin(), dropped.end(), lower(name)) != dropped.end();
}

// 1 to 64 characters of letters, digits, '-' or '_'; an empty id or one of 65 characters is
// refused.
bool valid_id(std::string_view id) {
    return !id.empty() && id.size() <= k_max_id_length && std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

// A case-insensitive match returns the upper-case spelling, e.g. "post" becomes "POST", while
// "patch" is returned as written.
std::string canonical_method(std::string method) {
    // fetch() normalises the case of these, and only these.
    for (const char* known : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"})
        if (g_ascii_strcasecmp(method.c_str(), known) == 0) return known;
    return method;
}

// Falls back to a fixed text when the GError or its message is null.
std::string error_text(const GError* error) { return error && error->message ? error->message : "network error"; }

}  // namespace

bool is_bridge_owned_header(std::string_view name) {
    static constexpr std::array<std::string_view, 11> owned = {
        "host",    "content-length", "transfer-encoding", "connection",      "keep-alive", "upgrade", "te",
        "trailer", "expect",         "accept-encoding",   "proxy-connection"};
    const std::string key = lower(name);
    // Besides the fixed list, any name starting with "proxy-" is owned, e.g.
    // "Proxy-Authorization".
    return std::find(owned.begin(), owned.end(), key) != owned.end() || key.starts_with("proxy-");
}

// Both shapes go through add, which refuses non-string names or values, non-token names,
// line-breaking values, a running byte total over the limit, or a 65th header; one refusal fails
// the whole list instead of skipping that header.
Result<HeaderList> parse_header_list(const Json& headers) {
    HeaderList list;
    std::size_t total = 0;
    const auto add = [&](const Json& name, const Json& value) {
        if (!name.is_string() || !value.is_string()) return false;
        const auto& n = name.get_ref<const std::string&>();
        const auto& v = value.get_ref<const std::string&>();
        // The pair is counted before the checks, so the header that pushes the total past 65536 is
        // itself refused.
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
        // Each array element must be a two-element array [name, value].
        for (const auto& pair : headers)
            if (!pair.is_array() || pair.size() != 2 || !add(pair[0], pair[1])) return fail(k_bad_bridge_request_error);
    } else {
        return fail(k_bad_bridge_request_error);
    }
    return list;
}

// id and url must be strings and the id must pass valid_id; method, headers, body and priority are
// optional, and null counts as absent. The url is not checked here: send checks it against the
// service scope.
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
    // Compared lowercased, so any spelling such as "Connect" is refused.
    if (upper == "connect" || upper == "trace" || upper == "track") return fail(k_bad_bridge_request_error);

    // Bridge-owned headers are dropped silently rather than refused, so a page that sets Host or
    // Content-Length still gets its request sent.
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

    // Only "high", "low" and "auto" are accepted; "auto" keeps the default Auto.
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

// Heap record passed to libsoup as callback data and deleted by on_sent; it holds the message so
// status and headers can be read once the send finishes.
struct HttpBridge::Sending {
    HttpBridge* bridge;  // null once the bridge is gone
    std::string id;
    GObjectPtr<SoupMessage> message;
    Done done;
};

// Owned by m_entries from send until the send fails or the body stream is finalised.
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

// cancel_all runs first so pending sends finish as cancelled. Each in-flight Sending is then
// detached so on_sent never calls into this object, and each weak reference is removed so
// on_body_gone cannot erase from a destroyed map.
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
    // Refusals come from the main loop, never from inside send().
    const auto answer_later = [](Done callback, Error error) {
        run_later([callback = std::move(callback), error = std::move(error)] { callback(error); });
    };

    // Checks in order: scope, duplicate id, then capacity. Entries count both sending requests and
    // held bodies, so with max_active 256 a 257th is refused as busy.
    auto url = check_http_scope(m_service, request.url);
    if (!url) return answer_later(std::move(done), url.error());
    // An id becomes usable again only once its entry is erased.
    if (m_entries.count(request.id)) return answer_later(std::move(done), fail(k_duplicate_request_error));
    if (m_entries.size() >= m_options.max_active) return answer_later(std::move(done), fail(k_bridge_busy_error));

    // soup_message_new gives null for an address it cannot parse.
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
    // Page headers are appended in their order, so a repeated name is sent repeatedly; the last
    // Content-Type seen is kept for the body.
    for (const auto& [name, value] : request.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "content-type") == 0) content_type = value;
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // Defaults are added only when the page did not set its own User-Agent or Origin.
    if (!soup_message_headers_get_one(headers, "User-Agent"))
        soup_message_headers_append(headers, "User-Agent", m_options.user_agent.c_str());
    if (!soup_message_headers_get_one(headers, "Origin"))
        soup_message_headers_append(headers, "Origin", m_options.page_origin.c_str());
    if (request.body) {
        GBytesPtr bytes(g_bytes_new(request.body->data(), request.body->size()));
        // The header is removed because setting the body sets Content-Type again, so it is sent
        // once. Without one, a string body is labelled as UTF-8 plain text, as fetch labels it.
        if (content_type) soup_message_headers_remove(headers, "Content-Type");
        soup_message_set_request_body_from_bytes(
            message.get(), content_type ? content_type->c_str() : "text/plain;charset=UTF-8", bytes.get());
    }

    // The entry enters the map before the send starts, so cancel and the duplicate check see it at
    // once; the cancellable pointer is read before the entry is moved into the map.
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
    // Owning the Sending here frees it on every path out of this callback.
    std::unique_ptr<Sending> sending(static_cast<Sending*>(data));
    if (!sending->bridge) {
        // The bridge is gone; finish the operation so libsoup lets the message go.
        auto stream = GObjectPtr<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(source), result, nullptr));
        sending->done(fail(k_bridge_cancelled_error));
        return;
    }
    // finish_sending reads the Sending by reference; it is freed when this function returns.
    sending->bridge->finish_sending(*sending, result);
}

void HttpBridge::finish_sending(Sending& sending, GAsyncResult* result) {
    GError* error = nullptr;
    auto stream = GObjectPtr<GInputStream>::adopt(soup_session_send_finish(m_session.get(), result, &error));
    const GErrorPtr owned_error(error);
    const auto it = m_entries.find(sending.id);
    Entry* entry = it != m_entries.end() ? it->second.get() : nullptr;
    // The Sending is about to be freed, so the entry must stop pointing at it.
    if (entry) entry->sending = nullptr;

    if (!stream || !entry) {
        // Only G_IO_ERROR_CANCELLED, as raised through cancel or cancel_all, reports the cancelled
        // text; other failures such as TLS errors pass their own message. A missing entry always
        // counts as cancelled, and the stream is dropped.
        const bool cancelled = !stream ? g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) : true;
        if (entry) m_entries.erase(it);
        sending.done(fail(cancelled ? std::string(k_bridge_cancelled_error) : error_text(error)));
        return;
    }

    HttpResponse response;
    // The reader starts with window_bytes of credit, 4 MiB by default.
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

    // The body shares the entry's cancellable, so cancel(id) also stops body reads. The weak
    // reference erases the entry when the body is finalised, which is why active() counts bodies
    // still held.
    QvCreditStream* body = credit_stream_new(stream.get(), entry->cancellable.get(), m_options.window_bytes);
    entry->body = body;
    g_object_weak_ref(G_OBJECT(body), &HttpBridge::on_body_gone, entry);
    // The response takes the reference from credit_stream_new; entry->body stays weak.
    response.body = GObjectPtr<GInputStream>::adopt(G_INPUT_STREAM(body));
    sending.done(std::move(response));
}

// Runs when the body stream is finalised. The id is copied first because erasing destroys the
// Entry that holds it.
void HttpBridge::on_body_gone(gpointer data, GObject*) {
    auto* entry = static_cast<Entry*>(data);
    const std::string id = entry->id;
    entry->bridge->m_entries.erase(id);  // destroys entry
}

// Only cancels; the entry is erased later by finish_sending or on_body_gone. Unknown ids do
// nothing.
void HttpBridge::cancel(const std::string& id) {
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) g_cancellable_cancel(it->second->cancellable.get());
}

// Credit is passed on only once a body exists; a grant during sending or for an unknown id is
// dropped.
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
