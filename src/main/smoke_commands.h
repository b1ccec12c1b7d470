// The build self-check's commands. A run started with "--native-smoke" lets the page prove the
// window, both bridges and the keychain end to end, write a one-line report and end the process
// with a status that says whether it worked. In a normal run the commands refuse or answer false.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "command_table.h"
#include "keychain.h"
#include "settings.h"

namespace qv {

inline constexpr const char* k_smoke_only_error = "仅构建检查可用";

// The check's own keychain entry, apart from the session entry, so that a check never touches a
// user's sign-in.
inline constexpr const char* k_smoke_service_suffix = ".buildcheck";
inline constexpr const char* k_smoke_account = "non-account-test";
// A fixed test text, not a credential: the round trip only shows that the store keeps bytes.
inline constexpr std::string_view k_smoke_vault_text = "qv-buildcheck-vault-roundtrip-01";
static_assert(k_smoke_vault_text.size() == 32);

inline constexpr const char* k_smoke_vault_open_error = "创建安全存储检查失败";
inline constexpr const char* k_smoke_vault_write_error = "安全存储写入失败";
inline constexpr const char* k_smoke_vault_read_error = "安全存储读取失败";
inline constexpr const char* k_smoke_vault_cleanup_error = "安全存储检查清理失败";
inline constexpr const char* k_smoke_report_write_error = "检查结果保存失败";
inline constexpr const char* k_smoke_no_window_error = "检查窗口不存在";
inline constexpr const char* k_smoke_close_error = "检查关闭请求失败";

inline constexpr std::size_t k_max_report_detail = 1000;

// Exit statuses of a self-check run.
inline constexpr int k_smoke_failed_status = 1;
inline constexpr int k_smoke_watchdog_status = 2;

// The first 1,000 characters (code points) of `detail`; a UTF-8 sequence is never split.
std::string cut_report_detail(std::string_view detail);

// The report file's single line: {"detail":…,"success":…}, compact, keys sorted, no line break.
std::string report_json(bool success, std::string_view detail);

enum class CloseRequest {
    Sent,      // the window's close request is on its way through the page's close guard
    NoWindow,  // the window labelled "main" does not exist (any more)
    Failed,    // the request could not be made
};

// What the self-check needs of the running host. Left empty in a normal run.
struct SmokeHost {
    std::shared_ptr<Keychain> vault;                  // the check entry (service + suffix, k_smoke_account)
    std::function<void(int status)> exit;             // ends the run with this status once the answer is out
    std::function<CloseRequest()> close_main_window;  // asks "main" to close the normal way
};

void add_smoke_commands(CommandTable& table, const Settings& settings, SmokeHost host);

}  // namespace qv
