// The live tick socket: each connection states what it watches (symbols and candle keys);
// a timer sends every connection a batch of price ticks and candle ticks several times a
// second, built once per cycle and shared by all connections that watch the same things.
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "glib_ptr.h"
#include "market/candles.h"
#include "market/catalogue.h"
#include "market/intervals.h"

namespace qv::svc {

struct CandleKey {
    const Instrument* instrument;
    Interval interval;
};

struct Subscription {
    std::vector<const Instrument*> symbols;
    std::vector<CandleKey> klines;
};

inline constexpr size_t kMaxSubscribedSymbols = 300;
inline constexpr size_t kMaxSubscribedKlines = 8;

// Reads a subscription message; nullopt when it is not one. Unknown or inactive symbols
// and unknown intervals are dropped, repeats removed, both lists capped.
std::optional<Subscription> parse_subscription(const nlohmann::json& message, const Catalogue& catalogue);

struct TickSettings {
    int interval_ms = 250;
    int64_t pong_delay_ms = 0;
    // Test settings: stale (or future) tick time stamps against a correct pong clock, and
    // connections that the service ends on its own, so that the client's failure paths run.
    int64_t tick_skew_ms = 0;
    int64_t drop_after_ms = 0;
};

class TickHub {
public:
    TickHub(const Catalogue& catalogue, CandleEngine& candles, Clock clock, TickSettings settings);
    ~TickHub();
    TickHub(const TickHub&) = delete;
    TickHub& operator=(const TickHub&) = delete;

    // Takes a reference to a freshly upgraded connection and serves it until it closes.
    void accept(SoupWebsocketConnection* connection);
    size_t connection_count() const { return m_clients.size(); }

private:
    struct Client;
    struct PendingPong;

    static void on_message(SoupWebsocketConnection* connection, gint type, GBytes* message, gpointer data);
    static void on_closed(SoupWebsocketConnection* connection, gpointer data);
    static gboolean on_timer(gpointer data);
    static gboolean on_delayed_pong(gpointer data);
    static gboolean on_drop_timer(gpointer data);

    void handle_text(Client& client, const std::string& text);
    void send_batch(Client& client, int64_t now_ms);
    void send_text(Client& client, const std::string& text);
    void remove(Client& client);
    void cycle();

    const std::string& price_tick(const Instrument& instrument, int64_t now_ms);
    std::string candle_tick(const CandleKey& key, int64_t bar_start, bool closed, int64_t now_ms);
    std::string tick_time_text(int64_t now_ms) const;

    const Catalogue& m_catalogue;
    CandleEngine& m_candles;
    Clock m_clock;
    TickSettings m_settings;
    uint64_t m_next_id = 1;
    std::unordered_map<uint64_t, std::unique_ptr<Client>> m_clients;
    GSourcePtr m_timer;
    // Per-cycle caches: one price tick text per symbol, shared by every connection.
    int64_t m_cycle_ms = 0;
    std::unordered_map<const Instrument*, std::string> m_price_ticks;
    std::unordered_map<std::string, std::string> m_candle_ticks;
};

}  // namespace qv::svc
