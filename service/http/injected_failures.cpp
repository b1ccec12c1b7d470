#include "http/injected_failures.h"

#include <algorithm>
#include <charconv>

namespace qv::svc {
namespace {

std::optional<int64_t> parse_whole(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const char* failure_text(int status) {
    switch (status) {
        case 502:
            return "服务网关错误，请稍后重试";
        case 503:
            return "服务暂时不可用，请稍后重试";
        case 504:
            return "服务网关超时，请稍后重试";
        default:
            return status >= 500 ? "服务暂时不可用，请稍后重试" : "请求失败";
    }
}

}  // namespace

Result<InjectedFailure> parse_injected_failure(std::string_view text) {
    const std::string usage = "--test-fail needs METHOD:PATH:STATUS[:COUNT], e.g. POST:/panjie/analyze:502:1";
    // The path may hold no colon, so the fields split cleanly.
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (fields.size() != 3 && fields.size() != 4) return fail(usage);
    InjectedFailure failure;
    failure.method = std::string(fields[0]);
    static constexpr std::string_view kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    if (std::find(std::begin(kMethods), std::end(kMethods), failure.method) == std::end(kMethods)) return fail(usage);
    failure.path = std::string(fields[1]);
    if (!failure.path.starts_with("/")) return fail(usage);
    const auto status = parse_whole(fields[2]);
    if (!status || *status < 400 || *status > 599) return fail(usage + " (STATUS 400–599)");
    failure.status = static_cast<int>(*status);
    if (fields.size() == 4) {
        const auto count = parse_whole(fields[3]);
        if (!count || *count < 1) return fail(usage + " (COUNT 1 or more)");
        failure.count = *count;
    }
    return failure;
}

InjectedFailures::InjectedFailures(std::vector<InjectedFailure> rules, int64_t retry_after_seconds)
    : m_retry_after_seconds(retry_after_seconds) {
    for (auto& rule : rules) m_rules.push_back(Rule{std::move(rule), 0});
}

std::optional<Response> InjectedFailures::take(std::string_view method, std::string_view pattern,
                                               std::string_view path) {
    for (auto& rule : m_rules) {
        const InjectedFailure& failure = rule.failure;
        if (failure.method != method || (failure.path != pattern && failure.path != path)) continue;
        if (failure.count && rule.used >= *failure.count) continue;
        ++rule.used;
        if (failure.status == 429) return too_many(m_retry_after_seconds);
        return fail_text(failure.status, failure_text(failure.status));
    }
    return std::nullopt;
}

}  // namespace qv::svc
