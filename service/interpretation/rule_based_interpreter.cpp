/*
 * Implements the rule-based Interpreter. analyse validates the board and reads one or more
 * market-structure frames. It then runs judge, build_setups and read_school in that order, each
 * taking the earlier results, and turns them into the analysis JSON and the chart packet. All
 * per-call state lives in an AnalysisContext. The one member is the plan form passed through to
 * school_analysis. Candle reads are cut at the analysis time so that background frames and the
 * hourly derivatives series describe the same moment. Follow-up questions go to answer_question.
 */
#include <algorithm>

#include "interpretation/analysis_context.h"
#include "interpretation/interpreter.h"
#include "interpretation/judgement.h"
#include "interpretation/question_answers.h"
#include "interpretation/school_forms.h"
#include "interpretation/school_structures.h"
#include "interpretation/structure_drawings.h"
#include "interpretation/trade_setups.h"
#include "market/intervals.h"

namespace qv::svc {

bool is_school(std::string_view school) {
    return std::find(std::begin(kSchools), std::end(kSchools), school) != std::end(kSchools);
}

bool is_joint_school(std::string_view school) {
    // The first three entries of kSchools are the joint schools that read every analysis
    // timeframe, so reordering kSchools changes which schools are joint.
    return school == kSchools[0] || school == kSchools[1] || school == kSchools[2];
}

bool is_analysis_timeframe(std::string_view timeframe) {
    return std::find(std::begin(kAnalysisTimeframes), std::end(kAnalysisTimeframes), timeframe) !=
           std::end(kAnalysisTimeframes);
}

namespace {

constexpr int kBarsRead = 200;
constexpr int kHoursForDerivatives = 30;

// The lookup result is dereferenced unchecked, so the timeframe must be one find_interval knows.
int64_t timeframe_seconds(std::string_view timeframe) { return find_interval(timeframe)->seconds; }

// Closed candles of `timeframe` that had closed by `until` (seconds), at most kBarsRead.
std::vector<Candle> candles_until(const MarketView& market, const std::string& timeframe, int extra, int64_t until) {
    // Fetches kBarsRead + extra bars, so that after bars closing after `until` are dropped, up to
    // kBarsRead can remain.
    auto candles = market.closed_candles(timeframe, kBarsRead + extra);
    const int64_t seconds = timeframe_seconds(timeframe);
    // A bar closes at its open time plus the timeframe length. For example, a 4h bar opening at
    // 08:00 closes at 12:00 and is kept only when `until` is 12:00 or later.
    std::erase_if(candles, [&](const Candle& c) { return c.time + seconds > until; });
    // Keeps only the newest kBarsRead bars.
    if (static_cast<int>(candles.size()) > kBarsRead) candles.erase(candles.begin(), candles.end() - kBarsRead);
    return candles;
}

Result<MarketStructure> read_frame(const MarketView& market, const std::string& timeframe, int64_t until) {
    return read_structure(timeframe, timeframe_seconds(timeframe), candles_until(market, timeframe, 1, until));
}

// The frames an analysis reads and the moment it is as of. A joint school reads all four
// timeframes as of the last closed 15-minute bar; any other school reads its timeframe, and
// the next longer one as background, as of its own last closed bar.
Status read_frames(const Board& board, const MarketView& market, AnalysisContext& c) {
    if (c.joint) {
        // analysis_time becomes the close time of the newest closed bar of the first analysis
        // timeframe. Every frame is then cut at that moment.
        const auto execution = market.closed_candles(kAnalysisTimeframes[0], 1);
        if (execution.empty()) return fail(board.symbol + " 暂无已收线K线");
        c.analysis_time = execution.back().time + timeframe_seconds(kAnalysisTimeframes[0]);
        for (std::string_view timeframe : kAnalysisTimeframes) {
            auto frame = read_frame(market, std::string(timeframe), c.analysis_time);
            if (!frame) return frame.error();
            // main_frame is the index of the board's own timeframe among the frames. It is set
            // only when that timeframe is in kAnalysisTimeframes, which analyse has already
            // checked.
            if (timeframe == board.timeframe) c.main_frame = static_cast<int>(c.frames.size());
            c.frames.push_back(std::move(*frame));
        }
        return Ok{};
    }
    // The main frame reads the latest closed bars without a cut. Its close time becomes
    // analysis_time, which then bounds the background frame.
    auto main = read_structure(board.timeframe, timeframe_seconds(board.timeframe),
                               market.closed_candles(board.timeframe, kBarsRead));
    if (!main) return main.error();
    c.analysis_time = main->closed_at();
    c.frames.push_back(std::move(*main));
    c.main_frame = 0;
    const std::string longer = longer_timeframe(board.timeframe);
    if (!longer.empty()) {
        // The background is optional: a young market may not have enough of it yet.
        if (auto higher = read_frame(market, longer, c.analysis_time)) c.frames.push_back(std::move(*higher));
    }
    return Ok{};
}

json data_warnings(const AnalysisContext& c) {
    json warnings = json::array();
    // The first two warnings are always present. The others depend on each frame's bar count,
    // fewer than 6 main swings, a volatility rank above 85, and whether an execution price was
    // set.
    warnings.push_back("演示行情：K线与资金面由本地生成器推演，不代表真实市场");
    warnings.push_back("资金面为分析时快照（" + iso_seconds(c.analysis_time) + "）");
    for (const MarketStructure& frame : c.frames) {
        if (static_cast<int>(frame.candles.size()) < kBarsRead) {
            warnings.push_back(timeframe_label(frame.timeframe) + "只有 " + std::to_string(frame.candles.size()) +
                               " 根已收线K线，样本不足");
        }
    }
    if (c.main().swings.size() < 6) warnings.push_back("摆动点偏少，结构判断可信度较低");
    if (c.main().volatility_rank > 85) warnings.push_back("波动率处于近期高位，止损距离已随 ATR 放大");
    if (c.execution_price) warnings.push_back("方案按15分钟最新收盘 " + c.price(*c.execution_price) + " 构建");
    return warnings;
}

json packet_json(const AnalysisContext& c, json drawings) {
    json bars = json::object();
    // Records how many bars each frame actually read, keyed by timeframe.
    for (const MarketStructure& frame : c.frames) bars[frame.timeframe] = frame.candles.size();
    json packet = {
        {"symbol", c.board.symbol},
        {"school", c.board.school},
        {"timeframe", c.board.timeframe},
        {"market_type", "USDT永续"},
        {"market", "perpetual"},
        {"exchange", "币安"},
        {"data_at", iso_seconds(c.analysis_time)},
        {"reference_price", c.reference_price},
        {"analysis_scope", c.joint ? "multi_timeframe" : "single_timeframe"},
        {"price_decimals", c.ticks.decimals()},
        {"bars", std::move(bars)},
        {"derivatives", c.derivatives.derivatives},
        {"derivatives_signals", c.derivatives.derivatives_signals},
        {"drawings", std::move(drawings)},
        {"data_warnings", data_warnings(c)},
        {"evaluation_version", kEvaluationVersion},
        {"algorithm_version", kAlgorithmVersion},
        {"analysis_version", kAnalysisVersion},
    };
    // Set only for joint analyses whose board timeframe is not the first analysis timeframe.
    if (c.execution_price) packet["execution_price"] = *c.execution_price;
    return packet;
}

class RuleBasedInterpreter final : public Interpreter {
public:
    explicit RuleBasedInterpreter(std::string plan_form) : m_plan_form(std::move(plan_form)) {}

    // Reads the latest bars without a time cut. A timeframe outside the analysis list, or a failed
    // read, counts as unusable.
    bool has_usable_structure(const MarketView& market, std::string_view timeframe) const override {
        if (!is_analysis_timeframe(timeframe)) return false;
        auto structure = read_structure(std::string(timeframe), timeframe_seconds(timeframe),
                                        market.closed_candles(timeframe, kBarsRead));
        return structure && is_usable(*structure);
    }

    Result<Interpretation> analyse(const Board& board, const MarketView& market) const override {
        if (!is_school(board.school)) return fail("未知的分析视角：" + board.school);
        if (!is_analysis_timeframe(board.timeframe)) return fail("不支持的分析周期：" + board.timeframe);
        if (board.symbol != market.instrument.symbol) return fail("行情与交易对不一致：" + board.symbol);
        // The candle source is checked before any frame is read through it.
        if (!market.closed_candles) return fail("没有可读取的行情");

        AnalysisContext c;
        c.board = board;
        c.instrument = &market.instrument;
        c.ticks = PriceTicks(market.instrument.decimals);
        c.joint = is_joint_school(board.school);
        if (auto status = read_frames(board, market, c); !status) return status.error();
        c.reference_price = c.main().close();
        // In a joint read the first frame is the first analysis timeframe. Its close is the price
        // plans are built from when the board shows a longer timeframe.
        if (c.joint && board.timeframe != kAnalysisTimeframes[0]) c.execution_price = c.frames.front().close();
        // The hourly bars are cut at analysis_time, which is in seconds. The multiplication by
        // 1000 gives the millisecond timestamp passed on.
        c.derivatives =
            derivatives_from_hours(market.instrument, hours_until(market, c.analysis_time), c.analysis_time * 1000);

        // The order is fixed: setups need the judgement, and the school read needs it too. All
        // three feed both the analysis and the drawings.
        const Judgement judgement = judge(c);
        const Setups setups = build_setups(c, judgement);
        const SchoolReads reads = read_school(c, judgement);
        Interpretation out;
        out.analysis = school_analysis(c, judgement, setups, reads, m_plan_form);
        out.packet = packet_json(c, structure_drawings(c, judgement, setups, reads));
        return out;
    }

    Result<std::string> answer(const StoredReport& report, std::string_view question) const override {
        return answer_question(report, question);
    }

private:
    std::string m_plan_form;

    static std::vector<Candle> hours_until(const MarketView& market, int64_t until) {
        // Requests 24 extra hours so that, after dropping bars that close after `until`, up to
        // kHoursForDerivatives remain. 3600 is one hour in seconds.
        auto hours = market.closed_candles("1h", kHoursForDerivatives + 24);
        std::erase_if(hours, [&](const Candle& c) { return c.time + 3600 > until; });
        if (static_cast<int>(hours.size()) > kHoursForDerivatives) {
            hours.erase(hours.begin(), hours.end() - kHoursForDerivatives);
        }
        return hours;
    }
};

}  // namespace

std::unique_ptr<Interpreter> make_rule_based_interpreter(std::string plan_form) {
    return std::make_unique<RuleBasedInterpreter>(std::move(plan_form));
}

}  // namespace qv::svc
