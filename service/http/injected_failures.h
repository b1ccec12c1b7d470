// Test setting: answers chosen requests with a chosen failure status, in front of every
// route, so a client's error handling can be driven against the real service.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/api.h"
#include "result.h"

namespace qv::svc {

// "METHOD:PATH:STATUS[:COUNT]": PATH is a route pattern ("/panjie/history/{id}") or a
// concrete path; without COUNT every matching request fails.
struct InjectedFailure {
    std::string method;
    std::string path;
    int status = 500;
    std::optional<int64_t> count;
};

Result<InjectedFailure> parse_injected_failure(std::string_view text);

// Rules from the command line, plus those of a rules file (one rule a line; blank lines and
// lines starting "#" are skipped) that is read again whenever it changes, so a test can switch
// a failure on and off while the service runs. A changed file starts its rules' counts afresh.
class InjectedFailures {
public:
    using Warn = std::function<void(const std::string&)>;

    InjectedFailures(std::vector<InjectedFailure> rules, int64_t retry_after_seconds, std::string rules_file = {},
                     Warn warn = {}, Warn note = {});

    // The failure owed to this request, counting it against its rule; nullopt when none.
    std::optional<Response> take(std::string_view method, std::string_view pattern, std::string_view path);
    // Behind a gateway a 502 or 504 comes back while the service still does the work:
    // the handler runs, its answer is dropped.
    static bool handler_still_runs(int status) { return status == 502 || status == 504; }
    // One line per injected failure: "[test-fail] METHOD path status", with the body's
    // `request_id` when it has a plain one, so a test can tell a retry from a new request.
    void note(const Request& request, int status) const;

private:
    struct Rule {
        InjectedFailure failure;
        int64_t used = 0;
    };
    // What identifies one version of the rules file: a rewrite or a replacement changes it.
    struct FileStamp {
        bool exists = false;
        int64_t modified_ns = 0;
        int64_t size = 0;
        uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    void reload_file_if_changed();
    std::optional<Response> take_from(std::vector<Rule>& rules, std::string_view method, std::string_view pattern,
                                      std::string_view path);

    std::vector<Rule> m_rules;
    int64_t m_retry_after_seconds;
    std::string m_rules_file;
    Warn m_warn;
    Warn m_note;
    std::optional<FileStamp> m_file_stamp;
    std::vector<Rule> m_file_rules;
};

}  // namespace qv::svc
