// What each school sees in the board timeframe's structure: ICT gaps, liquidity and order
// blocks; Wyckoff events; harmonic legs; Chan strokes and pivot zone; chart patterns; Gann
// angles and time windows; wave counts. Read once per analysis; drawings, reports and plans
// all describe the same objects through their ids.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interpretation/analysis_context.h"
#include "interpretation/judgement.h"

namespace qv::svc {

// A price zone between two bar times.
struct Zone {
    std::string id;
    std::string label;
    std::string state;
    int64_t from_time = 0;
    int64_t to_time = 0;
    double low = 0;
    double high = 0;
};

// A price at one bar.
struct Point {
    std::string id;
    std::string label;
    std::string state;
    int64_t time = 0;
    double price = 0;
};

struct IctRead {
    std::vector<Zone> gaps;                // fair value gaps, "open" / "partial" / "filled"
    std::vector<Point> liquidity;          // BSL / SSL pools at the last swings, "open" / "swept" / "broken"
    std::optional<Zone> order_block;       // "active" / "mitigated" / "invalid" (closed through)
    std::optional<Point> structure_break;  // label "BOS" (with the trend) or "CHOCH"
};

struct WyckoffCandidate {
    std::string id;
    std::string pattern;  // "accumulation" or "distribution"
    std::string label;
    std::string phase;  // "A" … "E"
    int score = 0;
    std::vector<Point> events;  // label = event code ("SC", "AR", "ST", "Spring" …)
};

struct WyckoffRead {
    Zone trading_range;
    std::vector<WyckoffCandidate> candidates;  // the primary first
};

struct HarmonicCandidate {
    std::string id;
    std::string pattern;  // "Gartley" or "Bat"
    bool bullish = true;
    std::vector<Point> legs;  // X, A, B, C
    double ab_ratio = 0;      // AB / XA
    double bc_ratio = 0;      // BC / AB
    double d_ratio = 0;       // the projected D as a retracement of XA
    double d_price = 0;
    Zone prz;  // "candidate" / "confirmed" / "invalidated" / "expired"
    int score = 0;
};

struct HarmonicRead {
    std::vector<HarmonicCandidate> candidates;  // the primary first; empty without four legs
};

struct ChanRead {
    std::vector<Point> strokes;  // alternating swing points (the 笔 ends), "confirmed"
    std::optional<Zone> pivot;   // the 中枢 of the last three strokes, "active" / "closed"
    std::string signal;          // "三买", "三卖", "二买", "二卖" or "中枢震荡"
};

struct PatternRead {
    std::string name;  // "双底", "双顶", "头肩顶", "头肩底", "上升通道", "下降通道", "矩形整理"
    std::vector<Point> points;
    Point neckline;  // price level; state "active" or "broken"
    double height = 0;
    double measured_target = 0;
};

struct GannRead {
    Point pivot;
    Point one_by_one_end;            // where the 1x1 line (one ATR per bar) leaves the range or reaches the last bar
    Point two_by_one_end;            // the 2x1 line (two ATRs per bar)
    std::vector<Zone> time_windows;  // past windows at 9, 18, 36 and 52 bars from the pivot, "expired"
    int next_window_bars = 0;        // bars from the last bar to the next window
};

struct WaveRead {
    std::vector<Point> waves;  // labelled "1" … "5" or "A" … "C"
    bool impulse = true;
    Point fib_level;  // 0.618 retracement of the last wave, "candidate"
};

// The reads the board's school uses (the others stay empty).
struct SchoolReads {
    std::optional<IctRead> ict;
    std::optional<WyckoffRead> wyckoff;
    std::optional<HarmonicRead> harmonic;
    std::optional<ChanRead> chan;
    std::optional<PatternRead> pattern;
    std::optional<GannRead> gann;
    std::optional<WaveRead> waves;
};

SchoolReads read_school(const AnalysisContext& context, const Judgement& judgement);

IctRead read_ict(const AnalysisContext& context);
WyckoffRead read_wyckoff(const AnalysisContext& context, const Judgement& judgement);
HarmonicRead read_harmonic(const AnalysisContext& context);
ChanRead read_chan(const AnalysisContext& context);
PatternRead read_pattern(const AnalysisContext& context, const Judgement& judgement);
GannRead read_gann(const AnalysisContext& context, const Judgement& judgement);
WaveRead read_waves(const AnalysisContext& context, const Judgement& judgement);

}  // namespace qv::svc
