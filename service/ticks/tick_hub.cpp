/*
 * Serves the live tick socket for every connection handed to accept. Each connection becomes a
 * Client in m_clients under a rising id, with its message and closed signals wired to static
 * callbacks that reach the hub through the client pointer. Incoming text is either a ping,
 * answered with a pong (at once or after the pong delay), or a subscription that replaces the
 * client's watch lists and is answered at once with a batch. A repeating timer calls cycle, which
 * reads the clock once and sends each client one JSON array of ticker and kline records, built
 * once per clock reading in two caches. Removing a client disconnects its handlers before
 * destroying it, and its timers and pending pongs go with it.
 */
#include "ticks/tick_hub.h"

#include <algorithm>
#include <set>

#include "websocket_lifetime.h"

namespace qv::svc {
namespace {

using json = nlohmann::json;

// Largest incoming payload accepted per connection (65536 bytes), handed to libsoup in accept.
constexpr gsize kMaxIncomingMessage = 64 * 1024;

// Splits ms into whole seconds and a three-digit remainder, e.g. 1234 gives "1.234" and 5 gives
// "0.005".
std::string seconds_text(int64_t ms) {
    // Service time in seconds with millisecond precision, written exactly.
    const int64_t whole = floor_div(ms, 1000);
    const int64_t fraction = ms - whole * 1000;
    // Forty bytes hold the longest 64-bit integer with its sign (20 characters), the dot, three
    // digits and the terminator.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%lld.%03lld", static_cast<long long>(whole),
                  static_cast<long long>(fraction));
    return buffer;
}

}  // namespace

// A key whose value is null counts as absent, so {"symbols":null} passes the first check and
// yields an empty subscription, which stops all sending to that client. A present key holding
// anything other than an array or null rejects the whole message, while bad entries inside an
// array are only skipped.
std::optional<Subscription> parse_subscription(const json& message, const Catalogue& catalogue) {
    if (!message.is_object() || (!message.contains("symbols") && !message.contains("klines"))) return std::nullopt;
    Subscription subscription;
    if (auto it = message.find("symbols"); it != message.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        // Repeats are removed before the cap is checked, so a symbol named twice takes one of the
        // 300 places.
        std::set<const Instrument*> seen;
        for (const auto& entry : *it) {
            if (!entry.is_string()) continue;
            const Instrument* instrument = catalogue.find(entry.get_ref<const std::string&>());
            if (!instrument || !instrument->active || !seen.insert(instrument).second) continue;
            // The cap is checked only after an entry proved valid, so unknown names never fill it;
            // once it is full, later valid entries are ignored.
            if (subscription.symbols.size() == kMaxSubscribedSymbols) break;
            subscription.symbols.push_back(instrument);
        }
    }
    if (auto it = message.find("klines"); it != message.end() && !it->is_null()) {
        if (!it->is_array()) return std::nullopt;
        // The pair is the dedupe key: one symbol at two intervals counts twice, the same symbol
        // and interval named twice counts once.
        std::set<std::pair<const Instrument*, std::string_view>> seen;
        for (const auto& entry : *it) {
            if (!entry.is_object()) continue;
            auto symbol = entry.find("symbol");
            auto interval_name = entry.find("interval");
            if (symbol == entry.end() || !symbol->is_string() || interval_name == entry.end() ||
                !interval_name->is_string()) {
                continue;
            }
            const Instrument* instrument = catalogue.find(symbol->get_ref<const std::string&>());
            const auto interval = find_interval(interval_name->get_ref<const std::string&>());
            if (!instrument || !instrument->active || !interval || !seen.insert({instrument, interval->name}).second) {
                continue;
            }
            if (subscription.klines.size() == kMaxSubscribedKlines) break;
            subscription.klines.push_back(CandleKey{instrument, *interval});
        }
    }
    return subscription;
}

// A pong held back by the test setting. Its timer runs on the hub's own main context and dies
// with the connection, so a late pong never reaches a closed connection or a destroyed hub.
struct TickHub::PendingPong {
    // Lets on_delayed_pong find the owning client and erase this entry from its list.
    Client* client = nullptr;
    std::string text;
    // Owned here so the timer goes away together with the pending pong and its client.
    GSourcePtr timer;
};

struct TickHub::Client {
    // The connection goes back to libsoup's schedule when the client is removed: it is released
    // only once none of its sources is left (see websocket_lifetime.h).
    ~Client() { release_when_quiet(std::move(connection)); }

    // The static signal and timer callbacks receive only the client pointer and reach the hub
    // through this.
    TickHub* hub = nullptr;
    // Key in m_clients; taken from m_next_id, which starts at 1 and only rises.
    uint64_t id = 0;
    GObjectPtr<SoupWebsocketConnection> connection;
    // Kept so remove can disconnect both handlers before the client is freed, so no later signal
    // reaches a destroyed client.
    gulong message_handler = 0;
    gulong closed_handler = 0;
    Subscription subscription;
    // Per candle key, the bar start last sent: when the bucket moves on, the finished bar
    // is sent once more, final, with `closed` true.
    std::unordered_map<std::string, int64_t> last_bar;
    // Test setting only: ends the connection after a while. Destroyed with the client.
    GSourcePtr drop_timer;
    // Pongs waiting on their timer; owned by the client so they are destroyed with it.
    std::vector<std::unique_ptr<PendingPong>> pending_pongs;
};

// The period is floored at 10 ms (interval_ms 0 or 5 gives 10, 250 stays 250). The timer attaches
// to the thread-default main context, so the hub must be built on the thread whose context runs
// it.
TickHub::TickHub(const Catalogue& catalogue, CandleEngine& candles, Clock clock, TickSettings settings)
    : m_catalogue(catalogue), m_candles(candles), m_clock(std::move(clock)), m_settings(settings) {
    GSource* source = g_timeout_source_new(static_cast<guint>(std::max(10, m_settings.interval_ms)));
    g_source_set_callback(source, &TickHub::on_timer, this, nullptr);
    g_source_attach(source, g_main_context_get_thread_default());
    m_timer.reset(source);
}

// Stops the timer first so no cycle runs during teardown. The local connection copy keeps the
// connection usable for the state check and close after remove has destroyed the client; since
// remove disconnected the handlers, the closed signal from this close reaches no client.
TickHub::~TickHub() {
    m_timer.reset();
    while (!m_clients.empty()) {
        Client& client = *m_clients.begin()->second;
        GObjectPtr<SoupWebsocketConnection> connection = client.connection;
        remove(client);
        if (soup_websocket_connection_get_state(connection.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
            soup_websocket_connection_close(connection.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        }
    }
}

// The user data passed to every signal and timer is the raw client pointer, valid while the client
// sits in m_clients.
void TickHub::accept(SoupWebsocketConnection* connection) {
    auto client = std::make_unique<Client>();
    client->hub = this;
    client->id = m_next_id++;
    client->connection = GObjectPtr<SoupWebsocketConnection>::borrow(connection);
    soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxIncomingMessage);
    close_in_turn_on_error(connection);
    client->message_handler = g_signal_connect(connection, "message", G_CALLBACK(&TickHub::on_message), client.get());
    client->closed_handler = g_signal_connect(connection, "closed", G_CALLBACK(&TickHub::on_closed), client.get());
    // Only a positive drop_after_ms arms the drop timer; zero or negative leaves connections open
    // until the peer or an error closes them.
    if (m_settings.drop_after_ms > 0) {
        GSource* source = g_timeout_source_new(static_cast<guint>(m_settings.drop_after_ms));
        g_source_set_callback(source, &TickHub::on_drop_timer, client.get(), nullptr);
        g_source_attach(source, g_main_context_get_thread_default());
        client->drop_timer.reset(source);
    }
    m_clients.emplace(client->id, std::move(client));
}

// One-shot. A connection already closing is left alone, so the drop never starts a second close.
gboolean TickHub::on_drop_timer(gpointer data) {
    auto* client = static_cast<Client*>(data);
    // The "closed" signal removes the client (and this source) once the close handshake ends.
    if (soup_websocket_connection_get_state(client->connection.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(client->connection.get(), SOUP_WEBSOCKET_CLOSE_GOING_AWAY, "test drop");
    }
    return G_SOURCE_REMOVE;
}

// The skew shifts only the tick time stamps, e.g. now 10000 with tick_skew_ms -2000 gives "8.000";
// pongs use seconds_text directly.
std::string TickHub::tick_time_text(int64_t now_ms) const { return seconds_text(now_ms + m_settings.tick_skew_ms); }

// Disconnect comes before erase because erase destroys the Client the handlers point to.
void TickHub::remove(Client& client) {
    g_signal_handler_disconnect(client.connection.get(), client.message_handler);
    g_signal_handler_disconnect(client.connection.get(), client.closed_handler);
    m_clients.erase(client.id);  // hands our reference to release_when_quiet
}

void TickHub::on_closed(SoupWebsocketConnection*, gpointer data) {
    auto* client = static_cast<Client*>(data);
    client->hub->remove(*client);
}

// Binary messages are ignored without a reply; a null data pointer becomes an empty string, which
// then fails to parse.
void TickHub::on_message(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    auto* client = static_cast<Client*>(data);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
    client->hub->handle_text(*client, std::string(bytes ? bytes : "", size));
}

// Anything sent once closing has begun is dropped silently instead of reaching libsoup.
void TickHub::send_text(Client& client, const std::string& text) {
    if (soup_websocket_connection_get_state(client.connection.get()) != SOUP_WEBSOCKET_STATE_OPEN) return;
    soup_websocket_connection_send_text(client.connection.get(), text.c_str());
}

// Parsing does not throw; invalid JSON yields a discarded value. A message with a ping key is
// treated as a ping even if it also carries symbols or klines.
void TickHub::handle_text(Client& client, const std::string& text) {
    const json message = json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        send_text(client, R"({"type":"error","detail":"消息格式无效"})");
        return;
    }
    if (message.contains("ping")) {
        const int64_t now = m_clock();
        // client_mono is echoed as given, or null when missing. The replace handler keeps invalid
        // UTF-8 in echoed strings from throwing. Keys come out sorted, e.g.
        // {"client_mono":12,"pong":true}, and the insert before the closing brace appends
        // ,"server_time":5.250.
        json pong{{"pong", true}, {"client_mono", message.value("client_mono", json())}};
        std::string text_out = pong.dump(-1, ' ', false, json::error_handler_t::replace);
        // server_time goes in as exact decimal text.
        text_out.insert(text_out.size() - 1, ",\"server_time\":" + seconds_text(now));
        if (m_settings.pong_delay_ms > 0) {
            auto pending = std::make_unique<PendingPong>();
            pending->client = &client;
            pending->text = std::move(text_out);
            GSource* timer = g_timeout_source_new(static_cast<guint>(m_settings.pong_delay_ms));
            g_source_set_callback(timer, &TickHub::on_delayed_pong, pending.get(), nullptr);
            g_source_attach(timer, g_main_context_get_thread_default());
            pending->timer.reset(timer);
            client.pending_pongs.push_back(std::move(pending));
        } else {
            send_text(client, text_out);
        }
        return;
    }
    auto subscription = parse_subscription(message, m_catalogue);
    if (!subscription) {
        send_text(client, R"({"type":"error","detail":"未知的消息"})");
        return;
    }
    // last_bar is cleared so no final bar is sent for keys the previous subscription watched.
    client.subscription = std::move(*subscription);
    client.last_bar.clear();
    json accepted_symbols = json::array();
    for (const Instrument* instrument : client.subscription.symbols) accepted_symbols.push_back(instrument->symbol);
    json accepted_klines = json::array();
    for (const auto& key : client.subscription.klines) {
        accepted_klines.push_back({{"symbol", key.instrument->symbol}, {"interval", key.interval.name}});
    }
    send_text(client, json{{"type", "subscribed"}, {"symbols", accepted_symbols}, {"klines", accepted_klines}}.dump());
    // Answer at once rather than at the next cycle.
    send_batch(client, m_clock());
}

// The text is moved out before erase, because erasing destroys the PendingPong this callback
// reads.
gboolean TickHub::on_delayed_pong(gpointer data) {
    auto* pending = static_cast<PendingPong*>(data);
    Client& client = *pending->client;
    const std::string text = std::move(pending->text);
    // Forget it before sending: a failing send may close the connection and remove the client.
    std::erase_if(client.pending_pongs, [pending](const auto& entry) { return entry.get() == pending; });
    client.hub->send_text(client, text);
    return G_SOURCE_REMOVE;
}

// Keeps firing until m_timer is reset; cycle returns early when there are no clients.
gboolean TickHub::on_timer(gpointer data) {
    static_cast<TickHub*>(data)->cycle();
    return G_SOURCE_CONTINUE;
}

// One clock reading serves every client in this cycle, so all batches share the cached records.
void TickHub::cycle() {
    if (m_clients.empty()) return;
    const int64_t now = m_clock();
    // Sending can close a connection (and remove it): walk a copy of the ids.
    std::vector<uint64_t> ids;
    ids.reserve(m_clients.size());
    for (const auto& [id, client] : m_clients) ids.push_back(id);
    for (uint64_t id : ids) {
        auto it = m_clients.find(id);
        if (it != m_clients.end()) send_batch(*it->second, now);
    }
}

// A new now_ms clears both caches together. The returned reference stays valid only until a call
// with another now_ms clears the map.
const std::string& TickHub::price_tick(const Instrument& instrument, int64_t now_ms) {
    if (m_cycle_ms != now_ms) {
        m_cycle_ms = now_ms;
        m_price_ticks.clear();
        m_candle_ticks.clear();
    }
    auto [it, inserted] = m_price_ticks.try_emplace(&instrument);
    if (inserted) {
        const Quote quote = m_candles.quote(instrument, now_ms);
        json tick = quote_json(quote);
        tick.update({{"type", "ticker"}, {"symbol", instrument.symbol}, {"event_ms", now_ms}});
        it->second = tick.dump();
        it->second.insert(it->second.size() - 1, ",\"ts\":" + tick_time_text(now_ms));
    }
    return it->second;
}

// The cache key holds the bar start and open or closed state, e.g. symbol S, interval name N, bar
// start 600, open gives "S:N:600:o". When bucket finds no bar, the entry stays empty and every
// later request in the same cycle also gets an empty record, which append skips.
std::string TickHub::candle_tick(const CandleKey& key, int64_t bar_start, bool closed, int64_t now_ms) {
    if (m_cycle_ms != now_ms) {
        m_cycle_ms = now_ms;
        m_price_ticks.clear();
        m_candle_ticks.clear();
    }
    const std::string cache_key = key.instrument->symbol + ":" + std::string(key.interval.name) + ":" +
                                  std::to_string(bar_start) + (closed ? ":c" : ":o");
    auto [it, inserted] = m_candle_ticks.try_emplace(cache_key);
    if (inserted) {
        const auto bar = m_candles.bucket(*key.instrument, key.interval, bar_start, now_ms);
        if (!bar) return {};
        const Candle candle = m_candles.to_candle(*key.instrument, *bar);
        json tick{{"type", "kline"},
                  {"symbol", key.instrument->symbol},
                  {"interval", key.interval.name},
                  {"time", candle.time},
                  {"open", candle.open},
                  {"high", candle.high},
                  {"low", candle.low},
                  {"close", candle.close},
                  {"volume", candle.volume},
                  {"closed", closed},
                  {"event_ms", now_ms}};
        it->second = tick.dump();
        it->second.insert(it->second.size() - 1, ",\"ts\":" + tick_time_text(now_ms));
    }
    return it->second;
}

// Joins cached records into one JSON array text. For a kline whose last_bar is 60 while the
// current bucket is 120, the batch carries the bar at 60 with closed true, then the open bar at
// 120. On a key's first batch only the open bar is sent, and if the clock moved back (current
// below last_bar) no closed bar is sent and last_bar takes the smaller value.
void TickHub::send_batch(Client& client, int64_t now_ms) {
    if (client.subscription.symbols.empty() && client.subscription.klines.empty()) return;
    std::string batch = "[";
    auto append = [&batch](const std::string& record) {
        if (record.empty()) return;
        if (batch.size() > 1) batch.push_back(',');
        batch += record;
    };
    for (const Instrument* instrument : client.subscription.symbols) append(price_tick(*instrument, now_ms));
    const int64_t now_seconds = floor_div(now_ms, 1000);
    for (const auto& key : client.subscription.klines) {
        const int64_t current = bucket_start(key.interval, now_seconds);
        const std::string name = key.instrument->symbol + ":" + std::string(key.interval.name);
        auto last = client.last_bar.find(name);
        if (last != client.last_bar.end() && last->second < current)
            append(candle_tick(key, last->second, true, now_ms));
        append(candle_tick(key, current, false, now_ms));
        client.last_bar[name] = current;
    }
    // A batch where every record came back empty is not sent at all.
    if (batch.size() > 1) {
        batch.push_back(']');
        send_text(client, batch);
    }
}

}  // namespace qv::svc
