/*
 * Checks a client's JSON settings body and writes the accepted values onto a Follow. The order is
 * fixed: any unknown key refuses the whole body, then an empty body is refused, then the amount,
 * the in-app flag and the action kinds are checked and applied in turn. A refusal is returned as a
 * Response, and std::nullopt means success.
 */
#include "smart_money/follow_settings.h"

#include <algorithm>
#include <cmath>

#include "smart_money/query.h"

namespace qv::svc {

// A missing name gives std::nullopt with failure untouched. A non-number, non-finite, negative or
// too-large value sets failure, but a number is still returned, so callers must check
// failure.status afterwards.
std::optional<double> body_amount(const json& body, const char* name, Response& failure) {
    const auto it = body.find(name);
    if (it == body.end()) return std::nullopt;
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
        it->get<double>() > kMaxAmountUsd) {
        failure = fail_text(422, std::string(name) + " 需为 0 到 1000000000000 之间的数字");
    }
    return it->is_number() ? std::optional<double>(it->get<double>()) : std::nullopt;
}

std::optional<Response> apply_settings(const json& body, Follow& follow) {
    Response failure;
    // Status 0 marks "no failure yet". body_amount sets it only when it rejects a value.
    failure.status = 0;
    for (auto it = body.begin(); it != body.end(); ++it) {
        // Unknown keys are refused before the empty check, and the echoed key is cut to 40
        // characters.
        if (it.key() != "min_amount_usd" && it.key() != "in_app_enabled" && it.key() != "notify_kinds") {
            return fail_text(400, "不支持的字段：" + it.key().substr(0, 40));
        }
    }
    if (body.empty()) return fail_text(400, "请提供要修改的提醒设置");
    if (auto amount = body_amount(body, "min_amount_usd", failure)) follow.min_amount_usd = *amount;
    if (failure.status) {
        // A settings edit is a form: every bad value is a bad request.
        failure.status = 400;
        return failure;
    }
    if (body.contains("in_app_enabled")) {
        if (!body["in_app_enabled"].is_boolean()) return fail_text(400, "in_app_enabled 需为 true 或 false");
        follow.in_app_enabled = body["in_app_enabled"].get<bool>();
    }
    if (body.contains("notify_kinds")) {
        const json& kinds = body["notify_kinds"];
        if (!kinds.is_array() || kinds.empty()) return fail_text(400, "至少选择一种动作");
        std::vector<std::string> chosen;
        for (const auto& kind : kinds) {
            if (!kind.is_string() ||
                std::find(kActionKinds.begin(), kActionKinds.end(), kind.get<std::string>()) == kActionKinds.end()) {
                return fail_text(400, "notify_kinds 只能包含 open、add、reduce、close");
            }
            // Repeated kinds are kept only once.
            if (std::find(chosen.begin(), chosen.end(), kind.get<std::string>()) == chosen.end()) {
                chosen.push_back(kind.get<std::string>());
            }
        }
        // Kept in the fixed order of the kinds.
        follow.notify_kinds.clear();
        // The chosen kinds are rebuilt in kActionKinds order, so ["close","open","open"] is stored
        // as ["open","close"].
        for (const auto& kind : kActionKinds)
            if (std::find(chosen.begin(), chosen.end(), kind) != chosen.end()) follow.notify_kinds.push_back(kind);
    }
    return std::nullopt;
}

}  // namespace qv::svc
