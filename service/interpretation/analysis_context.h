// Everything one interpretation is written from: the board, the instrument's tick, the
// structures of the timeframes read, the prices the plans are built against and the
// derivatives snapshot of the same moment. Built once per analysis, read by every writer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/mailbox.h"
#include "interpretation/interpreter.h"
#include "interpretation/market_structure.h"
#include "interpretation/price_ticks.h"
#include "market/derivatives.h"

namespace qv::svc {

enum class Side { Long, Short };

inline const char* side_key(Side side) { return side == Side::Long ? "long" : "short"; }
inline const char* side_direction(Side side) { return side == Side::Long ? "做多" : "做空"; }
inline const char* side_word(Side side) { return side == Side::Long ? "多头" : "空头"; }
inline double side_sign(Side side) { return side == Side::Long ? 1.0 : -1.0; }
inline Side opposite(Side side) { return side == Side::Long ? Side::Short : Side::Long; }

// "15分钟", "1小时", "4小时", "日线"; the name itself for any other timeframe.
std::string timeframe_label(std::string_view timeframe);
// The next shorter and longer analysis timeframe ("" at either end), and "5m" below "15m".
std::string shorter_timeframe(std::string_view timeframe);
std::string longer_timeframe(std::string_view timeframe);
// ISO 8601 UTC of a time in seconds (bar times are seconds; the shared formatter takes ms).
inline std::string iso_seconds(int64_t seconds) { return iso_time(seconds * 1000); }

struct AnalysisContext {
    Board board;
    const Instrument* instrument = nullptr;
    PriceTicks ticks{2};
    bool joint = false;
    std::vector<MarketStructure> frames;    // the timeframes read, shortest first
    int main_frame = 0;                     // the board's timeframe in `frames`
    int64_t analysis_time = 0;              // seconds: when the newest candle read closed
    double reference_price = 0;             // the board timeframe's last close
    std::optional<double> execution_price;  // a fresher close the plans are built against
    DerivativesSnapshot derivatives;

    const MarketStructure& main() const { return frames[main_frame]; }
    const MarketStructure* frame(std::string_view timeframe) const;
    const MarketStructure* higher() const;  // the next longer timeframe read, if any
    double plan_price() const { return execution_price.value_or(reference_price); }
    std::string price(double value) const { return ticks.text(value); }
    std::string tf_label() const { return timeframe_label(board.timeframe); }
    // A stable identifier for one structure of this analysis ("<prefix>-<tf>-<time>").
    std::string structure_id(std::string_view prefix, std::string_view timeframe, int64_t time) const;
};

}  // namespace qv::svc
