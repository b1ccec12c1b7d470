// The deterministic price generator.
//
// Prices are built top-down so that every aggregate is exact by construction:
//  - a day's close is a closed-form function of the day index (multi-scale value noise
//    around the instrument's anchor level), its open is the previous day's close, and its
//    high, low and volume are drawn from a hash of (seed, symbol, day);
//  - a unit is split into its children (day → 24 hours → 60 minutes → 240 quarter-second
//    steps) by a seeded constrained path: the first child opens at the parent's open, the
//    last closes at its close, the path touches the parent's high and low, no child leaves
//    them, and the children's volumes sum to the parent's volume.
// Any unit is therefore computed from its ancestors alone (three splits at most), never
// from the history before it. Prices and volumes are integers (ticks, contracts) so the
// aggregates compare exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "market/catalogue.h"
#include "market/intervals.h"

namespace qv::svc {

struct TickBar {
    int64_t time_ms = 0;
    int64_t open = 0;  // prices in ticks of 10^-decimals
    int64_t high = 0;
    int64_t low = 0;
    int64_t close = 0;
    int64_t volume = 0;  // contracts
};

bool operator==(const TickBar& a, const TickBar& b);

// Folds `next` (the later bar) into `into`.
void merge_into(TickBar& into, const TickBar& next);

class PriceGenerator {
public:
    explicit PriceGenerator(uint64_t seed);

    uint64_t seed() const { return m_seed; }

    // The complete bar of one day (day index = floor(unix seconds / 86400)).
    TickBar day(const Instrument& instrument, int64_t day_index) const;

    // Splits `parent`, a complete unit of `level` with index `index`, into its children.
    void split(const Instrument& instrument, Level level, int64_t index, const TickBar& parent,
               std::vector<TickBar>& children) const;

private:
    int64_t close_ticks(const Instrument& instrument, int64_t day_index) const;
    double log_level(const Instrument& instrument, int64_t day_index) const;

    uint64_t m_seed;
};

}  // namespace qv::svc
