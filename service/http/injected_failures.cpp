/*
 * Parses failure rules from text and, for each request, hands out the failure of the first
 * matching rule. take first rereads the rules file if its stamp changed, then tries the
 * command-line rules before the file rules. Each rule counts its uses, and a rule with a COUNT
 * stops matching once it has been used that many times. A 429 carries the configured Retry-After;
 * any other status gets a fixed message chosen by status.
 */
#include "http/injected_failures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace qv::svc {
namespace {

// Accepts only a whole decimal number with nothing after it; "12x", an empty field or a value
// outside int64_t yields nullopt.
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
            // Statuses of 500 and above other than 502 to 504 share the unavailable text, and 4xx
            // statuses get a generic failure text.
            return status >= 500 ? "服务暂时不可用，请稍后重试" : "请求失败";
    }
}

}  // namespace

Result<InjectedFailure> parse_injected_failure(std::string_view text) {
    const std::string usage = "--test-fail needs METHOD:PATH:STATUS[:COUNT], e.g. POST:/panjie/analyze:502:1";
    // The path may hold no colon, so the fields split cleanly.
    std::vector<std::string_view> fields;
    // Splitting keeps empty fields, so "GET::500" gives three fields with an empty path, which is
    // later rejected for not starting with "/".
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
    // Methods are matched case-sensitively against upper-case names, so "post" is rejected.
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

InjectedFailures::InjectedFailures(std::vector<InjectedFailure> rules, int64_t retry_after_seconds,
                                   std::string rules_file, Warn warn, Warn note)
    : m_retry_after_seconds(retry_after_seconds),
      m_rules_file(std::move(rules_file)),
      m_warn(std::move(warn)),
      m_note(std::move(note)) {
    for (auto& rule : rules) m_rules.push_back(Rule{std::move(rule), 0});
}

void InjectedFailures::note(const Request& request, int status) const {
    if (!m_note) return;
    std::string line = "[test-fail] " + request.method + " " + request.path + " " + std::to_string(status);
    if (request.body.is_object()) {
        const auto id = request.body.find("request_id");
        // The id is echoed only when it has 1 to 80 letters, digits or hyphens, so a body value
        // cannot add arbitrary text to the log line.
        const bool plain =
            id != request.body.end() && id->is_string() && !id->get_ref<const std::string&>().empty() &&
            id->get_ref<const std::string&>().size() <= 80 &&
            std::all_of(id->get_ref<const std::string&>().begin(), id->get_ref<const std::string&>().end(),
                        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
        if (plain) line += " request_id=" + id->get<std::string>();
    }
    m_note(line);
}

void InjectedFailures::reload_file_if_changed() {
    FileStamp stamp;
    struct stat info {};
    if (::stat(m_rules_file.c_str(), &info) == 0) {
        stamp.exists = true;
        // Modification time in nanoseconds, together with size and inode, so a rewrite within the
        // same second or a file replaced by a rename still counts as a change.
        stamp.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        stamp.size = static_cast<int64_t>(info.st_size);
        stamp.inode = static_cast<uint64_t>(info.st_ino);
    }
    // An unchanged stamp keeps the parsed rules and their use counts; any change, including
    // deletion, drops them and rereads, which restarts the counts.
    if (m_file_stamp && *m_file_stamp == stamp) return;
    m_file_stamp = stamp;
    m_file_rules.clear();
    // A missing file leaves no file rules, and its stamp is kept, so the file is only read again
    // once the stamp changes.
    if (!stamp.exists) return;
    std::ifstream file(m_rules_file);
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        auto failure = parse_injected_failure(std::string_view(line).substr(start));
        if (!failure) {
            // A bad line is reported with the file name and line number and then skipped; the
            // other lines still load.
            if (m_warn) m_warn(m_rules_file + ":" + std::to_string(number) + ": " + failure.error().message);
            continue;
        }
        m_file_rules.push_back(Rule{std::move(*failure), 0});
    }
}

std::optional<Response> InjectedFailures::take(std::string_view method, std::string_view pattern,
                                               std::string_view path) {
    if (!m_rules_file.empty()) reload_file_if_changed();
    // Command-line rules are tried first, so a file rule for the same request applies only when no
    // command-line rule matches or they are all used up.
    for (auto* rules : {&m_rules, &m_file_rules}) {
        if (auto failure = take_from(*rules, method, pattern, path)) return failure;
    }
    return std::nullopt;
}

std::optional<Response> InjectedFailures::take_from(std::vector<Rule>& rules, std::string_view method,
                                                    std::string_view pattern, std::string_view path) {
    for (auto& rule : rules) {
        const InjectedFailure& failure = rule.failure;
        // A rule matches on the route pattern or the concrete path, so "/panjie/history/{id}" hits
        // every id while "/panjie/history/7" hits just one.
        if (failure.method != method || (failure.path != pattern && failure.path != path)) continue;
        // A spent counted rule is skipped, which lets a later rule for the same request match.
        if (failure.count && rule.used >= *failure.count) continue;
        ++rule.used;
        if (failure.status == 429) return too_many(m_retry_after_seconds);
        return fail_text(failure.status, failure_text(failure.status));
    }
    return std::nullopt;
}

}  // namespace qv::svc
