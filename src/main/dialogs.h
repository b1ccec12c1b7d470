// The native dialogs the commands show, attached to the main window. Both answer later, while
// the event loop keeps serving the page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "result.h"

namespace qv {

inline constexpr const char* k_exit_question_title = "退出 RI Duda？";
inline constexpr const char* k_exit_question_message =
    "仍有进行中的操作或未发送内容。关闭窗口不会取消服务器已经接收的任务或付款订单；未发送的内容可能丢失。";
inline constexpr const char* k_png_filter_name = "PNG图片";

class Dialogs {
public:
    // true only when the user chose Yes; an error when the dialog could not be shown.
    using AskCallback = std::function<void(Result<bool>)>;
    // The chosen path, nullopt when the user cancelled; an error when the dialog could not be shown.
    using PathCallback = std::function<void(Result<std::optional<std::string>>)>;

    virtual ~Dialogs() = default;
    virtual void ask_exit(AskCallback done) = 0;
    virtual void choose_save_path(const std::string& suggested_name, PathCallback done) = 0;
};

}  // namespace qv
