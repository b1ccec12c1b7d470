// Derivatives figures of a contract (funding, open interest, order book, long/short ratios),
// generated from the same market as its candles. The interpretation packet and the funds
// endpoint both read them from here, so they always agree.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "market/candles.h"
#include "market/catalogue.h"

namespace qv::svc {

struct DerivativesSnapshot {
    nlohmann::json derivatives;          // the packet's `derivatives`
    nlohmann::json derivatives_signals;  // the packet's `derivatives_signals`
};

DerivativesSnapshot derivatives_snapshot(const Instrument& instrument, CandleEngine& candles, int64_t now_ms);

// The same figures from hourly candles already at hand (oldest first; the last one may still be
// running), as of `as_of_ms`. The interpreter reads the market through its own view, so it
// comes in here; `derivatives_snapshot` is this over the engine's hours up to now.
DerivativesSnapshot derivatives_from_hours(const Instrument& instrument, std::span<const Candle> hours,
                                           int64_t as_of_ms);

// The crowding verdict ("多头拥挤", "空头拥挤" or "中性") of a funding rate and the global account
// long/short ratio: both must lean the same way, strongly enough together.
std::string crowding_verdict(double funding_rate, double account_ratio);

}  // namespace qv::svc
