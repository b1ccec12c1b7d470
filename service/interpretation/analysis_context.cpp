/*
 * Maps timeframe names to display labels and to neighbouring analysis timeframes, and finds an
 * analysis's structures by timeframe or by position next to the main one.
 */
#include "interpretation/analysis_context.h"

namespace qv::svc {
namespace {

struct TimeframeName {
    std::string_view name;
    std::string_view label;
};

constexpr TimeframeName kLabels[] = {
    {"5m", "5分钟"}, {"15m", "15分钟"}, {"1h", "1小时"}, {"4h", "4小时"}, {"1d", "日线"},
};

// Position in kAnalysisTimeframes, or -1 for a name not listed there.
int analysis_index(std::string_view timeframe) {
    for (int i = 0; i < static_cast<int>(std::size(kAnalysisTimeframes)); ++i) {
        if (kAnalysisTimeframes[i] == timeframe) return i;
    }
    return -1;
}

}  // namespace

std::string timeframe_label(std::string_view timeframe) {
    for (const auto& entry : kLabels) {
        if (entry.name == timeframe) return std::string(entry.label);
    }
    // A name with no label comes back unchanged; for example, "3m" stays "3m".
    return std::string(timeframe);
}

std::string shorter_timeframe(std::string_view timeframe) {
    const int index = analysis_index(timeframe);
    // The first analysis timeframe maps to "5m", and an unknown name gives "".
    if (index == 0) return "5m";
    return index > 0 ? std::string(kAnalysisTimeframes[index - 1]) : std::string();
}

std::string longer_timeframe(std::string_view timeframe) {
    const int index = analysis_index(timeframe);
    const int count = static_cast<int>(std::size(kAnalysisTimeframes));
    // The last entry and unknown names both give "".
    return index >= 0 && index + 1 < count ? std::string(kAnalysisTimeframes[index + 1]) : std::string();
}

const MarketStructure* AnalysisContext::frame(std::string_view timeframe) const {
    for (const auto& structure : frames) {
        // The first structure with that timeframe, or nullptr when none was read.
        if (structure.timeframe == timeframe) return &structure;
    }
    return nullptr;
}

const MarketStructure* AnalysisContext::higher() const {
    // frames is shortest first, so the next index holds the next longer timeframe read; nullptr
    // when the main frame is the last.
    return main_frame + 1 < static_cast<int>(frames.size()) ? &frames[main_frame + 1] : nullptr;
}

std::string AnalysisContext::structure_id(std::string_view prefix, std::string_view timeframe, int64_t time) const {
    // Example: prefix "ob", timeframe "1h" and time 3600 give "ob-1h-3600".
    return std::string(prefix) + "-" + std::string(timeframe) + "-" + std::to_string(time);
}

}  // namespace qv::svc
