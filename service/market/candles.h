// Candles and quotes on top of the generator: complete units from a small cache, the
// partly elapsed unit at "now", interval buckets, paging and the 24-hour quote.
#pragma once

#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>
#include <vector>

#include "market/catalogue.h"
#include "market/generator.h"
#include "market/intervals.h"

namespace qv::svc {

struct Candle {
    int64_t time = 0;  // bucket start, seconds
    double open = 0, high = 0, low = 0, close = 0, volume = 0;
};

struct Quote {
    double price = 0;
    double open24h = 0;
    double high24h = 0;
    double low24h = 0;
    double volume24h = 0;
    double quote_volume24h = 0;
    double change_pct = 0;
};

// The quote's figures under the names the client reads, shared by the ticker answers and ticks.
nlohmann::json quote_json(const Quote& quote);

class CandleEngine {
public:
    explicit CandleEngine(PriceGenerator generator);

    const PriceGenerator& generator() const { return m_generator; }

    // A complete unit (it may lie in the future: the path is fixed in advance).
    TickBar unit(const Instrument& instrument, Level level, int64_t index);
    // The unit as seen at `now_ms`: complete when it has ended, the elapsed part when it
    // is running (a step counts from its first millisecond), nullopt when not started.
    std::optional<TickBar> observed_unit(const Instrument& instrument, Level level, int64_t index, int64_t now_ms);
    // One interval bucket as seen at `now_ms` (nullopt when it has not started).
    std::optional<TickBar> bucket(const Instrument& instrument, const Interval& interval, int64_t start_seconds,
                                  int64_t now_ms);

    // Up to `limit` candles, oldest first, ending with the newest bucket that starts
    // before `before_seconds` (when given) and has started by `now_ms`.
    std::vector<Candle> klines(const Instrument& instrument, const Interval& interval, int limit,
                               std::optional<int64_t> before_seconds, int64_t now_ms);

    // The price now and the rolling 24 hours (whole hours plus the running one).
    Quote quote(const Instrument& instrument, int64_t now_ms);

    Candle to_candle(const Instrument& instrument, const TickBar& bar) const;
    double to_price(const Instrument& instrument, int64_t ticks) const;

private:
    const std::vector<TickBar>& children(const Instrument& instrument, Level level, int64_t index);

    struct Key {
        uint64_t instrument;
        int level;
        int64_t index;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return static_cast<size_t>(key.instrument ^ (static_cast<uint64_t>(key.index) * 0x9E3779B97F4A7C15ull) ^
                                       static_cast<uint64_t>(key.level));
        }
    };
    struct QuoteBase {
        int64_t hour = INT64_MIN;  // none yet
        TickBar day_hours;         // the 24 whole hours before the running one
        double quote_volume = 0;
    };

    PriceGenerator m_generator;
    // Splits are cheap but the tick stream asks for the same running units many times a
    // second; a bounded cache (cleared when full) keeps that to one split per unit.
    std::unordered_map<Key, std::vector<TickBar>, KeyHash> m_children;
    std::unordered_map<uint64_t, QuoteBase> m_quote_bases;
};

}  // namespace qv::svc
