// Derivatives figures of a contract (funding, open interest, order book, long/short ratios),
// generated from the same market as its candles. The interpretation packet and the funds
// endpoint both read them from here, so they always agree.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "market/candles.h"
#include "market/catalogue.h"

namespace qv::svc {

struct DerivativesSnapshot {
    nlohmann::json derivatives;          // the packet's `derivatives`
    nlohmann::json derivatives_signals;  // the packet's `derivatives_signals`
};

DerivativesSnapshot derivatives_snapshot(const Instrument& instrument, CandleEngine& candles, int64_t now_ms);

}  // namespace qv::svc
