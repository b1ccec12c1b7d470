/*
 * Builds prices from hashes alone, so results never depend on call order and calls share no state.
 * Every random draw comes from a Stream seeded by seed_for over the generator seed, the instrument
 * key, a stream id and an index. log_level sums value-noise octaves, and close_ticks turns that
 * sum into a price in ticks relative to the anchor day. day draws the daily bar's range and volume
 * around two consecutive closes. split walks a constrained path through a parent bar to produce
 * its children. Distinct stream ids keep the noise, the daily draws and each level's splits apart.
 */
#include "market/generator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/clock.h"

namespace qv::svc {
namespace {

// A bijective 64-bit mixer: shifts and odd multiplies spread every input bit over the output.
uint64_t mix64(uint64_t z) {
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Each input passes through its own bijective mixing layer, so changing any one of seed, key,
// stream or index changes the result.
uint64_t seed_for(uint64_t seed, uint64_t key, uint64_t stream, int64_t index) {
    return mix64(seed ^ mix64(key ^ mix64(stream * 0x100000001B3ull ^ static_cast<uint64_t>(index))));
}

// A small counter-based generator: the same seed always yields the same sequence.
class Stream {
public:
    explicit Stream(uint64_t seed) : m_state(seed) {}
    // Advances the state by a fixed odd constant and mixes it, so the n-th output depends only on
    // the seed and n.
    uint64_t next() {
        m_state += 0x9E3779B97F4A7C15ull;
        return mix64(m_state);
    }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Roughly normal (Irwin-Hall of four), unit variance; cheap and bounded.
    double gauss() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772; }
    // A modulo draw; bound must be positive, since zero would divide by zero. split calls it with
    // n - 2, so a split needs at least three children.
    int below(int bound) { return static_cast<int>(next() % static_cast<uint64_t>(bound)); }

private:
    uint64_t m_state;
};

constexpr int kOctaves = 13;           // value-noise scales from 1 day to 4096 days
constexpr int64_t kAnchorDay = 20089;  // 2025-01-01: prices sit at their anchor level here
// Noise uses stream 100 + octave, days use stream 1 and splits use 10 + level, so none collide
// across the 13 octaves and four levels.
constexpr uint64_t kStreamNoise = 100;
constexpr uint64_t kStreamDay = 1;
constexpr uint64_t kStreamSplit = 10;

}  // namespace

bool operator==(const TickBar& a, const TickBar& b) {
    return a.time_ms == b.time_ms && a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close &&
           a.volume == b.volume;
}

// Keeps into's time and open, widens its range, takes the later close and adds the volumes, so
// bars must be folded in time order.
void merge_into(TickBar& into, const TickBar& next) {
    into.high = std::max(into.high, next.high);
    into.low = std::min(into.low, next.low);
    into.close = next.close;
    into.volume += next.volume;
}

PriceGenerator::PriceGenerator(uint64_t seed) : m_seed(seed) {}

double PriceGenerator::log_level(const Instrument& instrument, int64_t day_index) const {
    double level = 0;
    for (int octave = 0; octave < kOctaves; ++octave) {
        // Example: octave 2 has scale 4; day 10 lies in cell 2 at f = 0.5, smoothstep gives t =
        // 0.5, and the octave contributes the midpoint of lattice points 2 and 3.
        const int64_t scale = int64_t{1} << octave;
        const int64_t cell = floor_div(day_index, scale);
        const double f = static_cast<double>(day_index - cell * scale) / static_cast<double>(scale);
        const double t = f * f * (3 - 2 * f);
        auto lattice = [&](int64_t i) {
            return Stream(seed_for(m_seed, instrument.key, kStreamNoise + octave, i)).uniform() * 2 - 1;
        };
        const double g0 = lattice(cell);
        // At t = 0 the day sits exactly on a lattice point, so the second draw is skipped.
        const double g1 = t > 0 ? lattice(cell + 1) : g0;
        // Brownian-like growth of the swing with the scale, capped so that prices stay
        // within a plausible band around the anchor.
        const double amplitude =
            std::min(instrument.daily_volatility * std::sqrt(static_cast<double>(scale)) * 0.6, 0.22);
        // With daily_volatility 0.04 the swing is 0.024 at scale 1 and reaches the 0.22 cap from
        // scale 128 on.
        level += amplitude * (g0 + (g1 - g0) * t);
    }
    return level;
}

int64_t PriceGenerator::close_ticks(const Instrument& instrument, int64_t day_index) const {
    const double tick = std::pow(10.0, -instrument.decimals);
    // Subtracting the anchor day's level makes the price exactly anchor_price on that day;
    // elsewhere it is anchor_price times e to the level difference. The result is never below one
    // tick.
    const double price =
        instrument.anchor_price * std::exp(log_level(instrument, day_index) - log_level(instrument, kAnchorDay));
    return std::max<int64_t>(1, std::llround(price / tick));
}

TickBar PriceGenerator::day(const Instrument& instrument, int64_t day_index) const {
    // These draws come from the day stream, separate from the noise that fixes closes, so the
    // range and volume never alter the close path.
    Stream rng(seed_for(m_seed, instrument.key, kStreamDay, day_index));
    TickBar bar;
    bar.time_ms = day_index * level_ms(Level::Day);
    // Open is the previous day's close, which makes consecutive days chain exactly.
    bar.open = close_ticks(instrument, day_index - 1);
    bar.close = close_ticks(instrument, day_index);
    // Example: close 100000 ticks at volatility 0.04 gives a reach of 2200 ticks, so the high sits
    // 220 to 2420 ticks above the higher of open and close; the low is placed likewise below, but
    // never under 1 tick.
    const double reach = static_cast<double>(bar.close) * instrument.daily_volatility * 0.55;
    bar.high = std::max(bar.open, bar.close) + std::llround(reach * (0.1 + rng.uniform()));
    bar.low = std::max<int64_t>(1, std::min(bar.open, bar.close) - std::llround(reach * (0.1 + rng.uniform())));
    const double tick = std::pow(10.0, -instrument.decimals);
    const double base_volume = instrument.daily_quote_volume / instrument.anchor_price;
    const double move = std::abs(static_cast<double>(bar.close - bar.open)) / static_cast<double>(bar.open);
    // Busy days are the ones that moved; turnover also follows the price level.
    const double level = static_cast<double>(bar.close) * tick / instrument.anchor_price;
    // base_volume is turnover in contracts at the anchor price; a 5% move multiplies it by 1.3,
    // and dividing by the root of the level trims it when prices are high.
    bar.volume = std::llround(base_volume * (0.55 + 0.9 * rng.uniform()) * (1 + 6 * move) / std::sqrt(level));
    return bar;
}

void PriceGenerator::split(const Instrument& instrument, Level level, int64_t index, const TickBar& parent,
                           std::vector<TickBar>& children) const {
    // For Step, n is 0, but the path and pin draws need n of at least 3, so Step units must not be
    // split.
    const int n = children_of(level);
    const int64_t child_ms = level_ms(child_level(level));
    children.assign(static_cast<size_t>(n), TickBar{});
    // The draws for a unit depend only on its level and index; the parent's values then shape the
    // path built from them.
    Stream rng(seed_for(m_seed, instrument.key, kStreamSplit + static_cast<uint64_t>(level), index));

    const int64_t high = parent.high, low = parent.low;
    std::array<int64_t, 241> path{};  // n + 1 points: child k runs from path[k] to path[k + 1]
    path[0] = parent.open;
    path[n] = parent.close;
    const double span = static_cast<double>(high - low);
    // Walk step: the parent's range over the root of n, scaled down; n = 24 over a 1000-tick range
    // gives about 92 ticks.
    const double sigma = span / std::sqrt(static_cast<double>(n)) * 0.45;

    if (high == low) {
        // A flat parent sets every inner point to its single price; its open and close then equal
        // that price as well.
        for (int i = 1; i < n; ++i) path[i] = high;
    } else {
        // Pin the high and the low to two distinct inner points, so that the path visits
        // both, then join the pins with Brownian bridges kept inside [low, high].
        const int pin_high = 1 + rng.below(n - 1);
        // pin_low is drawn from one fewer slot and shifted past pin_high, so the two are distinct
        // points in [1, n-1]. Example: n = 24, pin_high 5 and a draw of 5 gives pin_low 6.
        int pin_low = 1 + rng.below(n - 2);
        if (pin_low >= pin_high) ++pin_low;
        std::array<std::pair<int, int64_t>, 4> pins{{{0, parent.open},
                                                     {std::min(pin_high, pin_low), pin_high < pin_low ? high : low},
                                                     {std::max(pin_high, pin_low), pin_high < pin_low ? low : high},
                                                     {n, parent.close}}};
        std::array<double, 241> walk{};
        for (size_t s = 0; s + 1 < pins.size(); ++s) {
            const auto [a, va] = pins[s];
            const auto [b, vb] = pins[s + 1];
            walk[a] = 0;
            for (int i = a + 1; i <= b; ++i) walk[i] = walk[i - 1] + sigma * rng.gauss();
            for (int i = a + 1; i < b; ++i) {
                const double f = static_cast<double>(i - a) / static_cast<double>(b - a);
                // Subtracting walk[b] times f makes the random part zero at both pins, so the
                // segment runs from va to vb; the clamp keeps it inside the parent's range.
                const double x = static_cast<double>(va) + static_cast<double>(vb - va) * f + walk[i] - walk[b] * f;
                path[i] = std::clamp<int64_t>(std::llround(x), low, high);
            }
            // Writing vb sets the pin exactly, since the loop above stops short of b.
            path[b] = vb;
        }
    }

    const double wick = sigma * 0.5;
    double weight_sum = 0;
    std::array<double, 240> weights{};
    for (int k = 0; k < n; ++k) {
        TickBar& child = children[static_cast<size_t>(k)];
        child.time_ms = parent.time_ms + k * child_ms;
        child.open = path[k];
        child.close = path[k + 1];
        const int64_t top = std::max(child.open, child.close);
        const int64_t bottom = std::min(child.open, child.close);
        const double up = rng.uniform(), down = rng.uniform();
        // Wicks grow by at most half of sigma and never beyond the parent's high or low; squaring
        // the draw favours short wicks.
        child.high = top + std::llround(std::min(static_cast<double>(high - top), wick) * up * up);
        child.low = bottom - std::llround(std::min(static_cast<double>(bottom - low), wick) * down * down);
        const double moved = span > 0 ? static_cast<double>(top - bottom) / span : 0;
        // Children that move more get more volume weight: a child spanning the whole parent range
        // adds 3.
        weights[static_cast<size_t>(k)] = 0.35 + rng.uniform() + 3 * moved;
        weight_sum += weights[static_cast<size_t>(k)];
    }

    // Integer split of the volume: floors first, the remainder one by one from a seeded
    // starting child, so that the sum is exactly the parent's.
    int64_t assigned = 0;
    for (int k = 0; k < n; ++k) {
        const double share = static_cast<double>(parent.volume) * weights[static_cast<size_t>(k)] / weight_sum;
        children[static_cast<size_t>(k)].volume = static_cast<int64_t>(std::floor(share));
        assigned += children[static_cast<size_t>(k)].volume;
    }
    int64_t remainder = parent.volume - assigned;
    // Hands out the leftover units one per child, cycling from a seeded start, until the total
    // matches the parent's volume.
    for (int k = rng.below(n); remainder > 0; k = (k + 1) % n, --remainder) ++children[static_cast<size_t>(k)].volume;
    // Rounding of the shares can, rarely, overshoot by a unit or two; take it back.
    for (int k = 0; remainder < 0 && k < n; ++k) {
        const int64_t take = std::min(children[static_cast<size_t>(k)].volume, -remainder);
        children[static_cast<size_t>(k)].volume -= take;
        remainder += take;
    }
}

}  // namespace qv::svc
