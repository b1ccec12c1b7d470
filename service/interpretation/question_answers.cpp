/*
 * Answers a free-text follow-up question about a stored report without recomputing anything.
 * question_intent maps the question to an intent by keyword. preferred_plan pulls the preferred
 * plan out of whichever plan format the report's analysis holds. answer_question then joins a lead
 * line, a body chosen by intent and a fixed closing note. Every piece of text comes from fields
 * already in the analysis JSON, and missing fields turn into empty text or a placeholder rather
 * than an error.
 */
#include "interpretation/question_answers.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace qv::svc {
namespace {

struct IntentWords {
    QuestionIntent intent;
    std::initializer_list<std::string_view> words;
};

// Checked in order: "为什么看多" asks for reasons, not for the trend.
const IntentWords kIntents[] = {
    {QuestionIntent::Stop, {"止损", "防守", "失效", "止蚀", "stop", "sl"}},
    {QuestionIntent::Target, {"目标", "止盈", "看到哪", "能到", "target", "tp"}},
    {QuestionIntent::Entry, {"入场", "进场", "买点", "卖点", "开仓", "挂单", "怎么做", "entry"}},
    {QuestionIntent::Risk, {"风险", "仓位", "亏损", "风控", "盈亏比", "rr", "risk"}},
    {QuestionIntent::Why, {"为什么", "依据", "理由", "原因", "凭什么", "why"}},
    {QuestionIntent::Trend, {"趋势", "方向", "多空", "看多", "看空", "涨", "跌", "trend"}},
};

// Lowers byte by byte. In the default C locale, bytes of multi-byte UTF-8 text are left unchanged,
// so only ASCII letters change.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return out;
}

// Words with any non-ASCII byte match as plain substrings. ASCII words must have no letter right
// before or after them; digits and punctuation count as boundaries, so "tp1" matches "tp". The
// search resumes one byte later after a rejected hit, so "slow sl" still matches "sl" at its
// second occurrence.
bool has_word(const std::string& text, std::string_view word) {
    const bool ascii = std::all_of(word.begin(), word.end(), [](unsigned char ch) { return ch < 0x80; });
    if (!ascii) return text.find(word) != std::string::npos;
    // Latin words only count on their own, so that "sl" does not match inside "slow".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool left = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const size_t end = at + word.size();
        const bool right = end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
        if (left && right) return true;
    }
    return false;
}

// Numbers are written with json's dump, so integers print without a decimal point. Strings pass
// through, and anything else, including a missing value read as null, becomes the not-recorded
// placeholder.
std::string number_text(const json& value) {
    if (value.is_number()) return value.dump();
    if (value.is_string()) return value.get<std::string>();
    return "未记录";
}

// Returns an empty string when object is not an object, the key is missing, or the value is not a
// string.
std::string text_of(const json& object, const char* key) {
    if (!object.is_object()) return std::string();
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The plan the report prefers, in whichever format its school uses.
struct PlanDigest {
    std::string direction;
    // Kept as raw json so that numbers or strings print exactly as stored, through number_text.
    json entry, zone, stop;
    std::vector<std::pair<json, json>> targets;  // price, rr
    std::string trigger, cancellation, valid_until;
};

// Formats are tried in a fixed order: execution_plan scenarios (the preferred one, else the
// first), then current_plan's branch for preferred_side, then the first of plans, then trade_plan.
// A format that yields nothing falls through to the next. The result is nullopt only when none of
// them fits.
std::optional<PlanDigest> preferred_plan(const json& analysis) {
    PlanDigest plan;
    // Reads both naming schemes: stop or stop_loss, a targets array or tp1..tp3 with rr1..rr3, and
    // cancellation or invalidation. A tp key without its rr is paired with null, which
    // targets_text prints without an RR note.
    auto from_branch = [&](const json& b) {
        plan.direction = text_of(b, "direction");
        plan.entry = b.value("entry", json());
        plan.zone = b.value("entry_zone", json());
        plan.stop = b.contains("stop") ? b["stop"] : b.value("stop_loss", json());
        if (b.contains("targets") && b["targets"].is_array()) {
            for (const json& t : b["targets"])
                plan.targets.emplace_back(t.value("price", json()), t.value("rr", json()));
        } else {
            for (int n = 1; n <= 3; ++n) {
                const std::string tp = "tp" + std::to_string(n);
                if (b.contains(tp)) plan.targets.emplace_back(b[tp], b.value("rr" + std::to_string(n), json()));
            }
        }
        plan.trigger = text_of(b, "trigger");
        plan.cancellation = text_of(b, "cancellation");
        if (plan.cancellation.empty()) plan.cancellation = text_of(b, "invalidation");
        plan.valid_until = text_of(b, "valid_until");
        return plan;
    };
    if (analysis.contains("execution_plan") && analysis["execution_plan"].is_object()) {
        const json& scenarios = analysis["execution_plan"].value("scenarios", json::array());
        for (const json& s : scenarios) {
            if (s.value("preferred", false)) return from_branch(s);
        }
        if (!scenarios.empty()) return from_branch(scenarios.front());
    }
    if (analysis.contains("current_plan") && analysis["current_plan"].is_object()) {
        const json& plan_json = analysis["current_plan"];
        // A missing preferred_side leaves side empty, so no branch matches and the search moves on
        // to plans.
        const std::string side = text_of(plan_json, "preferred_side");
        // The supplemental branch of the preferred side is the one that pays, when there is one.
        for (const char* holder : {"supplemental_branches", "branches"}) {
            if (plan_json.contains(holder) && plan_json[holder].contains(side))
                return from_branch(plan_json[holder][side]);
        }
    }
    if (analysis.contains("plans") && analysis["plans"].is_array() && !analysis["plans"].empty()) {
        return from_branch(analysis["plans"].front());
    }
    if (analysis.contains("trade_plan") && analysis["trade_plan"].is_object())
        return from_branch(analysis["trade_plan"]);
    return std::nullopt;
}

// Non-string items are skipped, and the rest are joined with a full-width semicolon. A non-array
// gives an empty string.
std::string list_text(const json& items) {
    std::string out;
    if (!items.is_array()) return out;
    for (const json& item : items) {
        if (!item.is_string()) continue;
        if (!out.empty()) out += "；";
        out += item.get<std::string>();
    }
    return out;
}

// The zone prefix appears only when entry_zone is a two-element array.
std::string entry_text(const PlanDigest& p) {
    std::string zone;
    if (p.zone.is_array() && p.zone.size() == 2) zone = number_text(p.zone[0]) + "–" + number_text(p.zone[1]) + "，";
    return "入场参考 " + zone + "参考价 " + number_text(p.entry);
}

// The RR note is added to a target only when its rr is a number.
std::string targets_text(const PlanDigest& p) {
    if (p.targets.empty()) return "报告没有给出目标";
    std::string out;
    int n = 0;
    for (const auto& [price, rr] : p.targets) {
        if (!out.empty()) out += "，";
        out += "第" + std::string(++n == 1 ? "一" : n == 2 ? "二" : "三") + "目标 " + number_text(price);
        if (rr.is_number()) out += "（净RR " + rr.dump() + "）";
    }
    return out;
}

}  // namespace

// The first intent in kIntents with a matching word wins, and no match gives Overview. A question
// holding both a stop word and a target word returns Stop, since Stop is checked first.
QuestionIntent question_intent(std::string_view question) {
    const std::string text = lower_ascii(question);
    for (const auto& entry : kIntents) {
        for (std::string_view word : entry.words) {
            if (has_word(text, word)) return entry.intent;
        }
    }
    return QuestionIntent::Overview;
}

// Questions that are empty or whitespace-only are rejected, since all_of is true on an empty
// range. The analysis must be an object with a bias key. The school falls back to the analysis's
// own school field when the board has none.
Result<std::string> answer_question(const StoredReport& report, std::string_view question) {
    const bool blank = std::all_of(question.begin(), question.end(), [](unsigned char ch) { return std::isspace(ch); });
    if (blank) return fail("问题不能为空");
    const json& analysis = report.analysis;
    if (!analysis.is_object() || !analysis.contains("bias")) return fail("报告内容缺失，无法回答追问");

    const std::string school = report.board.school.empty() ? text_of(analysis, "school") : report.board.school;
    const std::string bias = text_of(analysis, "bias");
    const std::string confidence = number_text(analysis.value("confidence", json()));
    const auto plan = preferred_plan(analysis);
    const std::string lead =
        "按这份" + school + "报告（" + report.board.symbol + "，判断" + bias + "，信心 " + confidence + "/100）：";
    std::string body;
    // Without a preferred plan, the entry, stop and target answers fall back to fixed text, and
    // the stop answer still quotes the analysis's invalidation. The risk answer always appends the
    // counter-side note whether or not a plan exists.
    switch (question_intent(question)) {
        case QuestionIntent::Entry:
            body = plan ? plan->direction + "方案" + entry_text(*plan) + "。确认条件：" + plan->trigger +
                              "。条件没有满足前不入场，方案有效至 " + plan->valid_until + "。"
                        : "报告没有可执行的方案，先观望。";
            break;
        case QuestionIntent::Stop:
            body = plan ? "止损参考 " + number_text(plan->stop) + "，" + entry_text(*plan) + "。失效条件：" +
                              plan->cancellation + " " + text_of(analysis, "invalidation")
                        : "报告没有给出止损，结构失效条件是：" + text_of(analysis, "invalidation");
            break;
        case QuestionIntent::Target:
            body = plan ? targets_text(*plan) + "。到第一目标后可减仓，并把止损移到入场价。" : "报告没有给出目标。";
            break;
        case QuestionIntent::Risk:
            body =
                (plan ? "主方案止损 " + number_text(plan->stop) + "，" + targets_text(*plan) + "；" : std::string()) +
                "逆势一侧的净RR不足 1，不建议参与。" + text_of(analysis, "invalidation");
            break;
        case QuestionIntent::Why: {
            const std::string bull = list_text(analysis.value("bull_factors", json::array()));
            const std::string bear = list_text(analysis.value("bear_factors", json::array()));
            body =
                "看多因素：" + (bull.empty() ? "暂无" : bull) + "。看空因素：" + (bear.empty() ? "暂无" : bear) + "。";
            break;
        }
        case QuestionIntent::Trend:
            body = text_of(analysis, "summary");
            break;
        case QuestionIntent::Overview:
            body = text_of(analysis, "summary") +
                   (plan ? " 主方案" + plan->direction + "，" + entry_text(*plan) + "，止损 " +
                               number_text(plan->stop) + "，" + targets_text(*plan) + "。"
                         : std::string()) +
                   "想了解入场、止损、目标或风险，可以直接追问。";
            break;
    }
    return lead + body + "\n\n（以上基于报告生成时的已收线K线，仅供参考，不构成投资建议。）";
}

}  // namespace qv::svc
