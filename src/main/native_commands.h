// The host's native command set: the session keychain entry, external links, the exit question
// and saving a chart picture. Checks on the page's arguments are pure functions so they can be
// tested without a window, a keychain or a browser.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "dialogs.h"
#include "keychain.h"
#include "launcher.h"
#include "result.h"

namespace qv {

inline constexpr const char* k_session_account = "account-session";
inline constexpr std::size_t k_max_token_bytes = 16384;
inline constexpr std::size_t k_max_chart_data_bytes = 40'000'000;
inline constexpr std::size_t k_max_suggested_name = 100;
inline constexpr const char* k_default_chart_name = "QV-Veru-chart.png";

// Error texts shown to the user unchanged.
inline constexpr const char* k_store_unavailable_error = "系统安全存储暂不可用";
inline constexpr const char* k_session_restore_error = "无法恢复登录，请重新登录";
inline constexpr const char* k_bad_token_error = "登录凭证格式无效";
inline constexpr const char* k_session_not_kept_error = "登录仅保留在当前窗口，系统安全存储暂不可用";
inline constexpr const char* k_session_clear_error = "本机登录清理未完成，请重试";
inline constexpr const char* k_bad_link_error = "链接无效";
inline constexpr const char* k_https_only_error = "只支持HTTPS外部链接";
inline constexpr const char* k_browser_error = "无法打开系统浏览器";
inline constexpr const char* k_exit_question_error = "无法打开退出确认";
inline constexpr const char* k_image_too_large_error = "图片尺寸过大";
inline constexpr const char* k_image_data_error = "图片数据无效";
inline constexpr const char* k_image_format_error = "图片格式无效";
inline constexpr const char* k_image_save_error = "图片保存失败";
inline constexpr const char* k_save_dialog_error = "无法打开保存窗口";

using Bytes = std::vector<unsigned char>;

// 1 to 16,384 bytes of UTF-8.
bool valid_token_size(std::string_view token);

// An absolute https URL without user name or password, normalised (lower-case scheme and host,
// default port dropped, empty path "/"). Errors: k_bad_link_error, k_https_only_error.
Result<std::string> check_external_url(const std::string& text);

// Standard Base64 (RFC 4648 alphabet, canonical "=" padding, nothing else in the text).
Result<Bytes> decode_base64(std::string_view text);

// The size limit, the Base64 decoding and the PNG signature, with the command's error texts.
Result<Bytes> decode_chart_png(std::string_view data);

// ASCII letters, digits, "-", "_" and "." of `filename`, at most 100 of them; the result when it
// is at least 4 long and ends in ".png", else k_default_chart_name.
std::string suggested_png_name(std::string_view filename);

// Creates or replaces the file with `bytes`.
Status write_file(const std::string& path, const Bytes& bytes);

struct NativeServices {
    std::shared_ptr<Keychain> keychain;  // the session entry (service = application id, k_session_account)
    std::shared_ptr<Launcher> launcher;
    std::shared_ptr<Dialogs> dialogs;
};

void add_native_commands(CommandTable& table, NativeServices services);

}  // namespace qv
