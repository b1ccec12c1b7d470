/*
 * Checks the engine against itself. Every interval must equal the fold of its one-minute candles,
 * and paging with before must tile history with no gaps. Weeks and days must align, output must
 * depend only on the seed, a running bar must grow into the complete one, and the quote must
 * follow the running minute. Each test uses the fixture's engine, built from a fixed seed, or
 * engines of its own, and passes the fixed kNow.
 */
#include "market/candles.h"

#include <gtest/gtest.h>

#include <random>

namespace qv::svc {
namespace {

// 2026-03-18 13:47:21.375 UTC, a Wednesday: mid-week, mid-day, mid-hour, mid-minute.
constexpr int64_t kNow = 1773841641375;

class CandleFixture : public ::testing::Test {
protected:
    Catalogue catalogue = Catalogue::standard();
    CandleEngine engine{PriceGenerator(20240501)};

    Candle aggregate_minutes(const Instrument& instrument, int64_t start, int64_t seconds, int64_t now) {
        // Rounds up to whole minutes, so a partly elapsed span still includes its running minute.
        const int count = static_cast<int>((seconds + 59) / 60);
        // Passing before = start + seconds makes the last minute the one that ends the span, and
        // the check below asserts that the first minute starts at start.
        auto minutes = engine.klines(instrument, *find_interval("1m"), count, start + seconds, now);
        // With no minutes returned, front() below would have nothing to read.
        EXPECT_FALSE(minutes.empty());
        Candle out = minutes.front();
        EXPECT_EQ(out.time, start);
        for (size_t i = 1; i < minutes.size(); ++i) {
            out.high = std::max(out.high, minutes[i].high);
            out.low = std::min(out.low, minutes[i].low);
            out.close = minutes[i].close;
            out.volume += minutes[i].volume;
        }
        return out;
    }
};

void expect_same(const Candle& a, const Candle& b, const std::string& where) {
    EXPECT_EQ(a.time, b.time) << where;
    EXPECT_EQ(a.open, b.open) << where;
    EXPECT_EQ(a.high, b.high) << where;
    EXPECT_EQ(a.low, b.low) << where;
    EXPECT_EQ(a.close, b.close) << where;
    EXPECT_EQ(a.volume, b.volume) << where;
}

TEST_F(CandleFixture, EveryIntervalIsTheAggregateOfItsMinutes) {
    std::mt19937_64 random(2024);
    for (const Interval& interval : all_intervals()) {
        for (int trial = 0; trial < 3; ++trial) {
            // Catalogue::standard appends the inactive entries last, two of them, and the modulo
            // picks only from the entries before those.
            const Instrument& instrument = catalogue.all()[random() % (catalogue.all().size() - 2)];
            // A random past moment within ten years, and the live edge.
            const int64_t before =
                trial == 0 ? kNow / 1000 + 1 : kNow / 1000 - static_cast<int64_t>(random() % 315'360'000);
            // Intervals of a day or more take only two candles, which keeps the minute fold short:
            // one week is 10080 minutes.
            const int limit = interval.seconds >= 86'400 ? 2 : 3;
            const auto candles = engine.klines(instrument, interval, limit, before, kNow);
            ASSERT_EQ(static_cast<int>(candles.size()), limit);
            for (const Candle& candle : candles) {
                const std::string where =
                    instrument.symbol + " " + std::string(interval.name) + " @" + std::to_string(candle.time);
                // A running bucket is compared only with the minutes up to the second after now.
                const int64_t span = std::min(interval.seconds, kNow / 1000 + 1 - candle.time);
                expect_same(candle, aggregate_minutes(instrument, candle.time, span, kNow), where);
            }
        }
    }
}

TEST_F(CandleFixture, PagingWithBeforeHasNoGapsOrOverlaps) {
    const Instrument& instrument = *catalogue.find("ETHUSDT");
    for (const Interval& interval : all_intervals()) {
        std::vector<Candle> all = engine.klines(instrument, interval, 500, std::nullopt, kNow);
        ASSERT_EQ(all.size(), 500u) << interval.name;
        EXPECT_EQ(all.back().time, bucket_start(interval, kNow / 1000));
        // Pages go backwards and each must be full, so every interval's history has to reach 6000
        // candles.
        while (all.size() < 6000) {
            auto page = engine.klines(instrument, interval, 500, all.front().time, kNow);
            ASSERT_EQ(page.size(), 500u) << interval.name << " ran out at " << all.size();
            // The new page must end one interval before the current oldest candle, so there is
            // neither a gap nor an overlap.
            EXPECT_EQ(page.back().time + interval.seconds, all.front().time) << interval.name;
            all.insert(all.begin(), page.begin(), page.end());
        }
        for (size_t i = 1; i < all.size(); ++i) {
            ASSERT_EQ(all[i].time - all[i - 1].time, interval.seconds) << interval.name << " at " << i;
        }
        for (const Candle& candle : all) {
            // Each candle's time must already be a bucket start.
            ASSERT_EQ(bucket_start(interval, candle.time), candle.time) << interval.name;
            ASSERT_GE(candle.high, std::max(candle.open, candle.close));
            ASSERT_LE(candle.low, std::min(candle.open, candle.close));
            ASSERT_GT(candle.low, 0);
        }
    }
}

TEST_F(CandleFixture, HistoryEndsAtItsFirstBar) {
    const Instrument& instrument = *catalogue.find("BTCUSDT");
    const Interval week = *find_interval("1w");
    // With before two weeks past the history start only two weeks exist, although three are asked
    // for, and the first of them starts exactly at the history start.
    const auto first = engine.klines(instrument, week, 3, kHistoryStartSeconds + 2 * week.seconds, kNow);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first.front().time, kHistoryStartSeconds);
    // Nothing lies before the history start, so the page is empty.
    EXPECT_TRUE(engine.klines(instrument, week, 500, kHistoryStartSeconds, kNow).empty());
}

TEST_F(CandleFixture, WeeksStartOnMondayAndDaysAtMidnight) {
    const Interval week = *find_interval("1w");
    const Interval day = *find_interval("1d");
    // 2026-03-18 is a Wednesday; its week began on Monday 2026-03-16 00:00 UTC.
    EXPECT_EQ(bucket_start(week, kNow / 1000), 1773619200);
    EXPECT_EQ(bucket_start(day, kNow / 1000), 1773792000);
    EXPECT_EQ(bucket_start(week, 1773619200), 1773619200);
    // One second before the Monday start falls in the previous week.
    EXPECT_EQ(bucket_start(week, 1773619199), 1773619200 - week.seconds);
}

TEST_F(CandleFixture, SameSeedSameCandlesOtherSeedOtherCandles) {
    CandleEngine same{PriceGenerator(20240501)};
    CandleEngine other{PriceGenerator(1)};
    const Instrument& instrument = *catalogue.find("SOLUSDT");
    for (const char* name : {"1m", "1h", "1d"}) {
        const Interval interval = *find_interval(name);
        const auto a = engine.klines(instrument, interval, 200, std::nullopt, kNow);
        const auto b = same.klines(instrument, interval, 200, std::nullopt, kNow);
        const auto c = other.klines(instrument, interval, 200, std::nullopt, kNow);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) expect_same(a[i], b[i], name);
        int differing = 0;
        // A different seed must change more than half of the 200 closes.
        for (size_t i = 0; i < a.size(); ++i) differing += a[i].close != c[i].close ? 1 : 0;
        EXPECT_GT(differing, 100) << name;
    }
}

TEST_F(CandleFixture, RunningBarGrowsAndEndsAsTheCompleteBar) {
    const Instrument& instrument = *catalogue.find("BTCUSDT");
    const Interval minute = *find_interval("1m");
    const int64_t start = bucket_start(minute, kNow / 1000);
    std::optional<TickBar> previous;
    // Samples every 750 ms. The open stays fixed, the high only rises, the low only falls and the
    // volume only grows.
    for (int64_t offset_ms = 0; offset_ms < 60'000; offset_ms += 750) {
        const auto bar = engine.bucket(instrument, minute, start, start * 1000 + offset_ms);
        ASSERT_TRUE(bar);
        if (previous) {
            EXPECT_EQ(bar->open, previous->open);
            EXPECT_GE(bar->high, previous->high);
            EXPECT_LE(bar->low, previous->low);
            EXPECT_GE(bar->volume, previous->volume);
        }
        previous = bar;
    }
    const auto complete = engine.bucket(instrument, minute, start, start * 1000 + 60'000);
    const auto last_step = engine.bucket(instrument, minute, start, start * 1000 + 59'999);
    // At the last millisecond the running bar already equals the complete one.
    EXPECT_EQ(*complete, *last_step);
    // The next minute has not started at that millisecond, so its bucket is nullopt.
    EXPECT_FALSE(engine.bucket(instrument, minute, start + 60, start * 1000 + 59'999));
}

TEST_F(CandleFixture, QuoteFollowsTheRunningMinute) {
    const Instrument& instrument = *catalogue.find("1000PEPEUSDT");
    const Quote quote = engine.quote(instrument, kNow);
    const auto minutes = engine.klines(instrument, *find_interval("1m"), 1, std::nullopt, kNow);
    ASSERT_EQ(minutes.size(), 1u);
    EXPECT_EQ(quote.price, minutes.back().close);
    EXPECT_GE(quote.high24h, quote.price);
    EXPECT_LE(quote.low24h, quote.price);
    // The tolerance covers the rounding of change_pct to four decimals.
    EXPECT_NEAR(quote.change_pct, (quote.price - quote.open24h) / quote.open24h * 100, 1e-3);
    EXPECT_GT(quote.quote_volume24h, 0);
}

}  // namespace
}  // namespace qv::svc
