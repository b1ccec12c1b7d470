/*
 * Turns the generator's integer-tick bars into candles and quotes. unit() starts from a day the
 * generator makes and walks down by splitting each parent, keeping the splits in m_children.
 * observed_unit() cuts a running unit at now by merging its finished children and recursing into
 * the running one. bucket() joins units into one interval bucket, and klines() walks the bucket
 * starts. quote() keeps, per instrument, the 24 whole hours before the running hour and rebuilds
 * them only when the hour changes.
 */
#include "market/candles.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"

namespace qv::svc {
namespace {

constexpr size_t kMaxCachedSplits = 2048;
// Indexed by Instrument::decimals, which decimals_for in the catalogue clamps to 1..10, inside
// this table's eleven entries.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

}  // namespace

CandleEngine::CandleEngine(PriceGenerator generator) : m_generator(generator) {}

double CandleEngine::to_price(const Instrument& instrument, int64_t ticks) const {
    // Division by an exact power of ten gives the double nearest to the decimal price.
    return static_cast<double>(ticks) / kPow10[instrument.decimals];
}

Candle CandleEngine::to_candle(const Instrument& instrument, const TickBar& bar) const {
    // floor_div keeps the second at or before the millisecond, also for negative times.
    return Candle{floor_div(bar.time_ms, 1000),  to_price(instrument, bar.open),  to_price(instrument, bar.high),
                  to_price(instrument, bar.low), to_price(instrument, bar.close), static_cast<double>(bar.volume)};
}

const std::vector<TickBar>& CandleEngine::children(const Instrument& instrument, Level level, int64_t index) {
    const Key key{instrument.key, static_cast<int>(level), index};
    if (auto it = m_children.find(key); it != m_children.end()) return it->second;
    // The parent is computed and copied before the cache can be cleared, since unit() itself fills
    // the cache. Clearing drops every entry, so a reference handed out earlier is invalid after
    // any later call that reaches the clear.
    const TickBar parent = unit(instrument, level, index);
    if (m_children.size() >= kMaxCachedSplits) m_children.clear();
    auto& out = m_children[key];
    m_generator.split(instrument, level, index, parent, out);
    return out;
}

TickBar CandleEngine::unit(const Instrument& instrument, Level level, int64_t index) {
    if (level == Level::Day) return m_generator.day(instrument, index);
    // Level values count down from Day, so one less is the next coarser level.
    const Level parent_level = static_cast<Level>(static_cast<int>(level) - 1);
    const int per_parent = children_of(parent_level);
    const int64_t parent_index = floor_div(index, per_parent);
    // floor_div puts negative indexes in the right parent. With 60 children per parent, index 125
    // gives parent 2 and position 125 - 120 = 5.
    return children(instrument, parent_level, parent_index)[static_cast<size_t>(index - parent_index * per_parent)];
}

std::optional<TickBar> CandleEngine::observed_unit(const Instrument& instrument, Level level, int64_t index,
                                                   int64_t now_ms) {
    const int64_t length = level_ms(level);
    const int64_t start = index * length;
    // A unit that starts exactly at now_ms is kept, because it counts from its first millisecond.
    if (start > now_ms) return std::nullopt;
    if (level == Level::Step || start + length <= now_ms) return unit(instrument, level, index);
    const Level below = child_level(level);
    const int per = children_of(level);
    const auto& parts = children(instrument, level, index);
    // The number of whole children that have elapsed. With 60-second children and now 125 s past
    // the start, running is 2: children 0 and 1 are merged and child 2 is observed.
    const int64_t running = floor_div(now_ms - start, level_ms(below));
    TickBar bar = parts[0];
    for (int64_t k = 1; k < running && k < per; ++k) merge_into(bar, parts[static_cast<size_t>(k)]);
    // The running child is itself partly elapsed. `parts` must not be used after this call:
    // the recursion may clear the split cache.
    auto last = observed_unit(instrument, below, index * per + running, now_ms);
    // When no child has finished, the running child's observed bar replaces the provisional
    // parts[0].
    if (running == 0) {
        bar = *last;
    } else if (last) {
        merge_into(bar, *last);
    }
    return bar;
}

std::optional<TickBar> CandleEngine::bucket(const Instrument& instrument, const Interval& interval,
                                            int64_t start_seconds, int64_t now_ms) {
    const int64_t unit_ms = level_ms(interval.unit);
    const int64_t first = floor_div(start_seconds * 1000, unit_ms);
    // Interval length over unit length, so a bucket covers whole units from first onward.
    const int64_t count = interval.seconds * 1000 / unit_ms;
    std::optional<TickBar> bar;
    for (int64_t i = first; i < first + count; ++i) {
        std::optional<TickBar> part;
        // Units that have ended skip the observation path and its recursion.
        if ((i + 1) * unit_ms <= now_ms) {
            part = unit(instrument, interval.unit, i);
        } else {
            part = observed_unit(instrument, interval.unit, i, now_ms);
        }
        // Every unit after the first unstarted one is also unstarted, so the loop can stop here.
        if (!part) break;
        if (!bar) {
            bar = part;
            // The bucket is stamped with its own start, which may differ from the first unit's
            // time.
            bar->time_ms = start_seconds * 1000;
        } else {
            merge_into(*bar, *part);
        }
    }
    return bar;
}

std::vector<Candle> CandleEngine::klines(const Instrument& instrument, const Interval& interval, int limit,
                                         std::optional<int64_t> before_seconds, int64_t now_ms) {
    std::vector<Candle> out;
    if (limit <= 0) return out;
    int64_t newest = bucket_start(interval, floor_div(now_ms, 1000));
    // Using before_seconds - 1 leaves out a bucket that starts exactly at before_seconds, so
    // paging with the previous page's oldest start does not repeat it.
    if (before_seconds) newest = std::min(newest, bucket_start(interval, *before_seconds - 1));
    // For example, limit 3, a 60-second interval and newest 600 give oldest 480 and the buckets
    // 480, 540 and 600.
    int64_t oldest = newest - static_cast<int64_t>(limit - 1) * interval.seconds;
    // The bucket start of the history start can lie before it, and the loop then steps to the
    // first bucket at or after it. If that passes newest, the result is empty.
    if (oldest < kHistoryStartSeconds) oldest = bucket_start(interval, kHistoryStartSeconds);
    while (oldest < kHistoryStartSeconds) oldest += interval.seconds;
    for (int64_t start = oldest; start <= newest; start += interval.seconds) {
        auto bar = bucket(instrument, interval, start, now_ms);
        // Buckets that have not started by now_ms are left out.
        if (bar) out.push_back(to_candle(instrument, *bar));
    }
    return out;
}

Quote CandleEngine::quote(const Instrument& instrument, int64_t now_ms) {
    const int64_t hour = floor_div(now_ms, level_ms(Level::Hour));
    QuoteBase& base = m_quote_bases[instrument.key];
    if (base.hour != hour) {
        // Hour hour-24 seeds the window and the loop adds hours hour-23 to hour-1, which makes 24
        // whole hours.
        base = QuoteBase{hour, unit(instrument, Level::Hour, hour - 24), 0};
        // Quote volume is estimated hour by hour as that hour's volume times its close.
        base.quote_volume = static_cast<double>(base.day_hours.volume) * to_price(instrument, base.day_hours.close);
        for (int64_t h = hour - 23; h < hour; ++h) {
            const TickBar part = unit(instrument, Level::Hour, h);
            merge_into(base.day_hours, part);
            base.quote_volume += static_cast<double>(part.volume) * to_price(instrument, part.close);
        }
    }
    TickBar window = base.day_hours;
    double quote_volume = base.quote_volume;
    if (auto running = observed_unit(instrument, Level::Hour, hour, now_ms)) {
        merge_into(window, *running);
        quote_volume += static_cast<double>(running->volume) * to_price(instrument, running->close);
    }
    Quote quote;
    quote.price = to_price(instrument, window.close);
    quote.open24h = to_price(instrument, window.open);
    quote.high24h = to_price(instrument, window.high);
    quote.low24h = to_price(instrument, window.low);
    quote.volume24h = static_cast<double>(window.volume);
    quote.quote_volume24h = std::round(quote_volume);
    // The percentage is rounded to four decimals.
    quote.change_pct = std::round((quote.price - quote.open24h) / quote.open24h * 100 * 10000) / 10000;
    return quote;
}

nlohmann::json quote_json(const Quote& quote) {
    return {{"price", quote.price},     {"changePct", quote.change_pct}, {"open24h", quote.open24h},
            {"high24h", quote.high24h}, {"low24h", quote.low24h},        {"quoteVolume", quote.quote_volume24h}};
}

}  // namespace qv::svc
